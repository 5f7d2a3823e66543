#pragma once
// The event codes of the system's handler, hosting, installer and probe steps. The codes are
// the identity of an event in logs and reports; the gaps in their numbering stay.
#include <array>

#include "Ostrel.Diagnostics/DiagnosticsEvent.h"

namespace Ostrel::Peekora::Core {

struct CommonEvents {
    using Event = Ostrel::Diagnostics::DiagnosticsEvent;
    using Severity = Ostrel::Diagnostics::DiagnosticsSeverity;

    static inline const Event PreviewInitialized{"C001", Severity::Information};
    static inline const Event PreviewInitializeFailed{"C002", Severity::Error};
    static inline const Event PreviewRequested{"C003", Severity::Information};
    static inline const Event PreviewUnloaded{"C004", Severity::Information};
    static inline const Event CanUnloadNow{"C006", Severity::Information};
    static inline const Event StreamInitialization{"C007", Severity::Information};
    static inline const Event HostColorSet{"C008", Severity::Information};
    static inline const Event PreviewPainted{"C009", Severity::Information};
    static inline const Event FrameDrawn{"C010", Severity::Information};
    static inline const Event RenderFailed{"C011", Severity::Error};
    static inline const Event BeginDrawFailed{"C012", Severity::Error};
    static inline const Event Reserved13{"C013", Severity::Information}; // defined; nothing writes it
    static inline const Event NothingToRender{"C014", Severity::Warning};
    static inline const Event NoSurface{"C015", Severity::Warning};
    static inline const Event RenderAbandoned{"C016", Severity::Warning};
    static inline const Event ShellInstalled{"C030", Severity::Information};
    static inline const Event ShellInstallFailed{"C031", Severity::Error};
    static inline const Event ShellUninstalled{"C032", Severity::Information};
    static inline const Event ShellUninstallFailed{"C033", Severity::Error};
    static inline const Event PreviewHostProbed{"C040", Severity::Information};
    static inline const Event PreviewHostProbeFailed{"C041", Severity::Error};

    // All 21 events in code order.
    static const std::array<const Event*, 21>& All()
    {
        static const std::array<const Event*, 21> all = {&PreviewInitialized,
                                                         &PreviewInitializeFailed,
                                                         &PreviewRequested,
                                                         &PreviewUnloaded,
                                                         &CanUnloadNow,
                                                         &StreamInitialization,
                                                         &HostColorSet,
                                                         &PreviewPainted,
                                                         &FrameDrawn,
                                                         &RenderFailed,
                                                         &BeginDrawFailed,
                                                         &Reserved13,
                                                         &NothingToRender,
                                                         &NoSurface,
                                                         &RenderAbandoned,
                                                         &ShellInstalled,
                                                         &ShellInstallFailed,
                                                         &ShellUninstalled,
                                                         &ShellUninstallFailed,
                                                         &PreviewHostProbed,
                                                         &PreviewHostProbeFailed};
        return all;
    }
};

} // namespace Ostrel::Peekora::Core
