// The site's settings readers: one key and one default each, read afresh at every call.
#include "paths/settings_lookup.h"
#include "zel/paths.h"

namespace zel {

using detail::look_up_setting;

std::string get_zel_root() { return look_up_setting("ZEL=", "/zel/"); }
std::string get_data_root() { return look_up_setting("ZELDATA=", "/zeldata/"); }
std::string get_qrd_dir() { return look_up_setting("QRDDIR=", "./"); }
std::string get_main_dir() { return look_up_setting("MAINDIR=", "/mpx/mp001/cgi-bin/"); }
std::string get_loom_dir() { return look_up_setting("LOOMDIR=", "/cgi-bin/"); }

// The page name is appended whether or not the key was found ("StyleManger" is the page's
// real file name on the site).
std::string get_style_manager_page() { return look_up_setting("MENUDIR=", "/") + "StyleManger.htm"; }
std::string get_pattern_manager_page() { return look_up_setting("MENUDIR=", "/") + "PatternManager.htm"; }

}  // namespace zel
