/*
 * Reads a stream into a string on the main loop, at most 1 MiB per read. Each read hands a
 * heap-held BodyReading to its callback, which takes it back on completion. read_next_chunk grows
 * the buffer by the amount requested, and body_chunk_cb trims it to what arrived. `done` runs
 * once: on a read error, at end of stream, or as soon as the body is past `limit`.
 */
#include "webshell/detail/ipc_body.h"

#include <algorithm>
#include <memory>

namespace webshell::detail {
namespace {

constexpr std::size_t CHUNK = std::size_t(1) << 20;

struct BodyReading {
    GObjectPtr<GInputStream> stream;
    std::size_t limit;
    BodyRead done;
    std::string body;
    std::size_t requested = 0;
};

void body_chunk_cb(GObject* source, GAsyncResult* result, gpointer data);

void read_next_chunk(std::unique_ptr<BodyReading> reading) {
    std::size_t filled = reading->body.size();
    // `filled` is at most `limit` here, because the callback stops once the body is past it. So no
    // more than one byte past the limit is ever asked for: with limit 10 and 0 filled, the read
    // asks for 11.
    reading->requested = std::min(CHUNK, reading->limit + 1 - filled);
    reading->body.resize(filled + reading->requested);
    // The buffer must not be resized while the read is in flight, since the stream writes into
    // `data() + filled`.
    auto* raw = reading.release();
    g_input_stream_read_async(raw->stream.get(), raw->body.data() + filled, raw->requested, G_PRIORITY_DEFAULT,
                              nullptr, body_chunk_cb, raw);
}

void body_chunk_cb(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<BodyReading> reading(static_cast<BodyReading*>(data));
    GErrorSlot error;
    gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, error.out());
    if (got < 0) return reading->done(std::unexpected(std::string(error.message())));
    // Drops the unfilled tail of the request: 11 requested, 4 read leaves the body 4 bytes longer
    // than before.
    reading->body.resize(reading->body.size() - reading->requested + std::size_t(got));
    // A read of 0 bytes is the end of the stream.
    if (got == 0 || reading->body.size() > reading->limit) return reading->done(std::move(reading->body));
    read_next_chunk(std::move(reading));
}

} // namespace

void read_body_async(GObjectPtr<GInputStream> stream, std::size_t limit, BodyRead done) {
    // With no stream, `done` gets an empty body at once, before this function returns.
    if (!stream) return done(std::string{});
    read_next_chunk(std::make_unique<BodyReading>(BodyReading{std::move(stream), limit, std::move(done), {}, 0}));
}

} // namespace webshell::detail
