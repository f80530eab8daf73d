#include "context/page_api.h"

namespace torvelin {
namespace {

// The scripts beside this file, turned into raw string literals by the build; each one says what it
// defines on the page.
constexpr std::string_view GLOBAL_API =
#include "page_api.js.inc"
    ;

constexpr std::string_view DIALOG_API =
#include "dialog_api.js.inc"
    ;

constexpr std::string_view NOTIFICATION_API =
#include "notification_api.js.inc"
    ;

constexpr std::string_view OPENER_API =
#include "opener_api.js.inc"
    ;

} // namespace

std::vector<std::string_view> plugin_api_scripts() { return {GLOBAL_API, DIALOG_API, NOTIFICATION_API, OPENER_API}; }

} // namespace torvelin
