// shader-compiler: HLSL to bytecode with D3DCompile, run under Wine at build time.
//   shader-compiler INPUT.hlsl PROFILE ENTRY OUTPUT.cso
#include <windows.h>

#include <d3dcompiler.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

// Returns 2 for a wrong argument count, 1 when reading, compiling or writing fails, and 0
// otherwise.
int wmain(int argc, wchar_t** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: shader-compiler INPUT.hlsl PROFILE ENTRY OUTPUT.cso\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened sets the fail bit without the end bit. An empty file passes and
    // is left to the compiler.
    if (!in && !in.eof()) {
        std::fprintf(stderr, "cannot read %ls\n", argv[1]);
        return 1;
    }
    std::wstring profileW = argv[2], entryW = argv[3];
    // Narrows character by character, which is right for ASCII names such as ps_5_0.
    std::string profile(profileW.begin(), profileW.end()), entry(entryW.begin(), entryW.end());
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    HRESULT hr = D3DCompile(source.data(), source.size(), nullptr, nullptr, nullptr, entry.c_str(), profile.c_str(),
                            D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, &code, &errors);
    // This blob can also hold warnings from a successful compile, so it is printed before the
    // result is tested. Its size limits the print.
    if (errors) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(errors->GetBufferSize()),
                     static_cast<const char*>(errors->GetBufferPointer()));
        errors->Release();
    }
    if (FAILED(hr) || !code) {
        std::fprintf(stderr, "D3DCompile failed with 0x%08lX\n", static_cast<unsigned long>(hr));
        return 1;
    }
    std::ofstream out(argv[4], std::ios::binary);
    out.write(static_cast<const char*>(code->GetBufferPointer()), static_cast<std::streamsize>(code->GetBufferSize()));
    code->Release();
    return out ? 0 : 1;
}
