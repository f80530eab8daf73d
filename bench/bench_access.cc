// One access decision, as the window shell makes it for every IPC call: an allowed key (the
// shell's ping from the kernel's page), a key with two grant series, and refused calls.

#include "context/acl/access.h"

#include <benchmark/benchmark.h>

namespace {

// Built once on first use and shared by every decision benchmark, so building cost stays out of
// their timings; build_rules times it on its own.
webshell::CommandAuthority const& authority() {
    static webshell::CommandAuthority const instance = torvelin::build_command_authority();
    return instance;
}

// A page that is not local, on the loopback host with a port.
webshell::CallOrigin const kernel_page{false, "http://127.0.0.1:42131"};

void decide(benchmark::State& state, std::string_view key, std::string_view window,
            webshell::CallOrigin const& origin) {
    auto const& rules = authority();
    for (auto _ : state) {
        // The one label is given for both window arguments; DoNotOptimize keeps the unused result
        // from being optimised away.
        auto grants = rules.resolve_access(key, window, window, origin);
        benchmark::DoNotOptimize(grants);
    }
}

void allowed_key(benchmark::State& state) {
    decide(state, "shell_ping", "main", kernel_page);
}

// This key is reached through both core:default and core:window:default, so its grant list holds
// two equal series to scan.
void allowed_key_two_series(benchmark::State& state) {
    decide(state, "plugin:window|inner_size", "main", kernel_page);
}

void allowed_key_local_page(benchmark::State& state) {
    decide(state, "shell_ping", "main", webshell::CallOrigin{true, {}});
}

void refused_unknown_key(benchmark::State& state) {
    // The rule permission allow-set-size exists, but no set the capability names includes it, so
    // the key has no grant.
    decide(state, "plugin:window|set_size", "main", kernel_page);
}

void refused_viewer_window(benchmark::State& state) {
    // A label other than "main", the capability's only window pattern.
    decide(state, "shell_ping", "viewer-0123456789abcdef", kernel_page);
}

void refused_foreign_origin(benchmark::State& state) {
    // An https page of a foreign host, outside the loopback origin patterns.
    decide(state, "shell_ping", "main", webshell::CallOrigin{false, "https://example.com"});
}

BENCHMARK(allowed_key);
BENCHMARK(allowed_key_two_series);
BENCHMARK(allowed_key_local_page);
BENCHMARK(refused_unknown_key);
BENCHMARK(refused_viewer_window);
BENCHMARK(refused_foreign_origin);

void build_rules(benchmark::State& state) {
    for (auto _ : state) {
        auto rules = torvelin::build_command_authority();
        benchmark::DoNotOptimize(rules);
    }
}
// Each iteration expands every table, parses scopes and compiles patterns, so it is reported in
// milliseconds.
BENCHMARK(build_rules)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
