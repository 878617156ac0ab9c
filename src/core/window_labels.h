// The labels of the client's windows, by which every feature looks its windows up.
#pragma once

namespace tessivo::core {

inline constexpr char startup_label[] = "startup";
// The workbench window; in the installer's load-timeout run, the isolated test window.
inline constexpr char workbench_label[] = "main";
inline constexpr char post_viewer_label[] = "post_viewer";

}  // namespace tessivo::core
