#pragma once
// COM set-up of the handler tests and the property keys they read.
#include <objbase.h>
#include <propsys.h>
#include <propvarutil.h>
#include <shlwapi.h>
#include <windows.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <string>

#include "Ostrel.Peekora.Core/Utilities/ImagePropertyVariant.h"
#include "Ostrel.Peekora.Core/Utilities/PropertyKey.h"
#include "Support/TestFiles.h"

namespace ShellTests {

using Microsoft::WRL::ComPtr;

class ComTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
    void TearDown() override { CoUninitialize(); }
    TestSupport::ScratchFolder folder{"tarvo-shell-"};
};

// The interface as Explorer gets it: from the object's IUnknown.
template <class I, class T> ComPtr<I> Query(T* object)
{
    ComPtr<IUnknown> unknown;
    unknown.Attach(static_cast<IUnknown*>(static_cast<I*>(object)));
    ComPtr<I> result;
    EXPECT_EQ(unknown.As(&result), S_OK);
    return result;
}

inline PROPERTYKEY Key(const char* name)
{
    auto key = Ostrel::Peekora::Core::Utilities::FindPropertyKey(name);
    EXPECT_TRUE(key.has_value()) << name;
    return key ? Ostrel::Peekora::Core::Utilities::ToPropertyKey(*key) : PROPERTYKEY{};
}

// A read stream on a file, as the shell hands it to handlers.
inline ComPtr<IStream> OpenFileStream(const std::filesystem::path& path)
{
    ComPtr<IStream> stream;
    EXPECT_EQ(SHCreateStreamOnFileEx(path.c_str(), STGM_READ, 0, FALSE, nullptr, &stream), S_OK);
    return stream;
}

} // namespace ShellTests
