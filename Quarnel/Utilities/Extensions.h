#pragma once
// The app's small utilities: the stored app theme, byte-size texts and the system thumbnail-cache
// reset. (Dropped items arrive as paths in this UI layer, so there is no storage-item conversion.)
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Ostrel.Peekora.WinUI/Ui/Theme.h"
#include "Ostrel.Peekora.WinUI/Utilities/ThemeExtensions.h"

namespace Tarvo::Shell {
class Settings;
}

namespace Quarnel::Utilities {

class Extensions {
  public:
    using ElementTheme = Ostrel::Peekora::WinUI::Ui::ElementTheme;
    using IThemeTarget = Ostrel::Peekora::WinUI::Utilities::IThemeTarget;

    // The stored "Theme" of Settings::Current; the system theme seen at start when it is missing
    // or unparsable (never Default for a missing value).
    static ElementTheme AppTheme();
    static ElementTheme AppTheme(const Tarvo::Shell::Settings& settings);
    // Applies the theme to the main window (none: no window) and stores it with a timed save;
    // nothing at all when that name is stored already.
    static void SetAppTheme(ElementTheme value, IThemeTarget* mainWindow);
    static void SetAppTheme(Tarvo::Shell::Settings& settings, ElementTheme value, IThemeTarget* mainWindow);

    // A member name or number in its exact form ("Dark", "2"; not "dark").
    static std::optional<ElementTheme> ParseTheme(std::string_view text);
    static const char* ThemeName(ElementTheme value) noexcept;

    // The shell's text for a byte count in the user's locale.
    static std::string FormatByteSize(int64_t bytes);

    // Asks the local thumbnail cache to drop its files; false (and one error line) on any failure.
    static bool ResetThumbnailCacheFiles(bool flag);

    static constexpr int SaveDelayMilliseconds = 300;
};

} // namespace Quarnel::Utilities
