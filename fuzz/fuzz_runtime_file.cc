// Feeds arbitrary bytes to the runtime-file reader. Besides crashes and sanitizer reports it checks
// that whatever the reader accepts survives a round trip: the record written back in either shape
// must read back as the same record.
#include "src/main/kernel/runtime_file.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void expect_same(torvelin::RuntimeInfo const& info, std::string const& written) {
    if (torvelin::parse_runtime_info(written) != info)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    auto const info = torvelin::parse_runtime_info(text);
    if (!info)
        return 0;
    using Json = nlohmann::json;
    auto const dump = [](Json const& value) { return value.dump(-1, ' ', false, Json::error_handler_t::strict); };
    expect_same(*info, dump(Json{{"port", info->port}, {"pid", info->pid}, {"shell_token", info->shell_token}}));
    expect_same(*info, dump(Json::array({info->port, info->pid, info->shell_token})));
    return 0;
}
