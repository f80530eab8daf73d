// The image group: images made from pixels, encoded bytes or a file, kept as the page's resources.
#include "webshell/groups/image.h"

#include "webshell/detail/command_groups.h"
#include "webshell/detail/glib_ptr.h"
#include "webshell/detail/window_lookup.h"

#include <filesystem>
#include <limits>

namespace webshell::detail {
namespace {

using Json = nlohmann::json;

// Decoding happens on GIO's worker threads; the answer comes back on the main thread, where the
// image joins the resources of the view that asked (held here so that it outlives the decoding).
struct PendingDecode {
    GObjectPtr<WebKitWebView> view;
    Resolver resolver;
};

void on_decoded_cb(PendingDecode const& pending, GAsyncResult* result) {
    GErrorSlot error;
    auto pixbuf = adopt(gdk_pixbuf_new_from_stream_finish(result, error.out()));
    if (!pixbuf) return pending.resolver.reject(std::string("cannot decode the image: ") + error.message());
    auto image = std::make_shared<Image>(image_from_pixbuf(pixbuf.get()));
    pending.resolver.resolve(resources_of(pending.view.get()).add(std::move(image)));
}

void decode(WebKitWebView* view, GInputStream* stream, Invoke& call) {
    OnceReady ready([pending = PendingDecode{retain(view), std::move(call.resolver)}](GObject*, GAsyncResult* result) {
        on_decoded_cb(pending, result);
    });
    gdk_pixbuf_new_from_stream_async(stream, nullptr, ready.callback(), ready.hand_over());
}

std::expected<std::uint32_t, std::string> dimension(Invoke const& call, std::string const& key) {
    auto value = TRY(call.required_unsigned(key));
    if (value == 0 || value > std::numeric_limits<std::int32_t>::max())
        return std::unexpected(call.argument_error(key, "expected a positive 32-bit size"));
    return std::uint32_t(value);
}

Result new_image(WebKitWebView* view, Invoke const& call) {
    auto width = TRY(dimension(call, "width"));
    auto height = TRY(dimension(call, "height"));
    auto rgba = TRY(call.byte_array("rgba"));
    // Both sizes are below 2^31, so the product of the three cannot overflow 64 bits.
    auto expected_size = std::uint64_t(width) * height * 4;
    if (rgba.size() != expected_size)
        return std::unexpected(call.argument_error(
            "rgba", "expected " + std::to_string(expected_size) + " bytes (width × height × 4), got " +
                        std::to_string(rgba.size())));
    auto image = std::make_shared<Image>();
    image->rgba = std::move(rgba);
    image->width = width;
    image->height = height;
    return resources_of(view).add(std::move(image));
}

// The decoding commands take the call's resolver and answer once decoded; an argument or file error
// is returned before they do, and the caller answers it.
std::expected<void, std::string> from_bytes(WebKitWebView* view, Invoke& call) {
    auto data = bytes_owning(TRY(call.byte_array("bytes")));
    auto stream = adopt(g_memory_input_stream_new_from_bytes(data.get()));
    decode(view, stream.get(), call);
    return {};
}

std::expected<void, std::string> from_path(WebKitWebView* view, Invoke& call) {
    auto path = TRY(call.required_string("path"));
    // Only regular files: opening a FIFO or a device could wait, or read, forever.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return std::unexpected("cannot read the image: " + path + " is not a readable file");
    auto file = adopt(g_file_new_for_path(path.c_str()));
    GErrorSlot open_error;
    auto stream = adopt(g_file_read(file.get(), nullptr, open_error.out()));
    if (!stream) return std::unexpected(std::string("cannot read the image: ") + open_error.message());
    decode(view, G_INPUT_STREAM(stream.get()), call);
    return {};
}

std::expected<std::shared_ptr<Image>, std::string> image_argument(WebKitWebView* view, Invoke const& call) {
    auto rid = TRY(call.required_unsigned("rid"));
    auto image = resources_of(view).get<Image>(rid);
    if (!image) return std::unexpected("resource id " + std::to_string(rid) + " is not an image of this page");
    return image;
}

// The commands answered at once.
Result answer_now(WebKitWebView* view, std::string_view command, Invoke const& call) {
    if (command == "new") return new_image(view, call);
    auto image = TRY(image_argument(view, call));
    if (command == "rgba") return image->rgba;
    return Json{{"width", image->width}, {"height", image->height}};
}

} // namespace

Image image_from_pixbuf(GdkPixbuf* pixbuf) {
    Image image;
    image.width = std::uint32_t(gdk_pixbuf_get_width(pixbuf));
    image.height = std::uint32_t(gdk_pixbuf_get_height(pixbuf));
    auto channels = std::size_t(gdk_pixbuf_get_n_channels(pixbuf));
    auto stride = std::size_t(gdk_pixbuf_get_rowstride(pixbuf));
    auto const* pixels = gdk_pixbuf_read_pixels(pixbuf);
    image.rgba.reserve(std::size_t(image.width) * image.height * 4);
    for (std::size_t y = 0; y < image.height; ++y) {
        auto const* row = pixels + y * stride;
        for (std::size_t x = 0; x < image.width; ++x) {
            auto const* pixel = row + x * channels;
            image.rgba.insert(image.rgba.end(), {pixel[0], pixel[1], pixel[2], channels == 4 ? pixel[3] : guint8(255)});
        }
    }
    return image;
}

bool handle_image_group(App const& app, std::string_view command, Invoke& call) {
    bool const known = command == "new" || command == "from_bytes" || command == "from_path" || command == "rgba" ||
                       command == "size";
    if (!known) return false;
    auto view = calling_view(app, call);
    if (!view) {
        call.resolver.reject(view.error());
    } else if (command == "from_bytes" || command == "from_path") {
        auto started = command == "from_bytes" ? from_bytes(*view, call) : from_path(*view, call);
        if (!started) call.resolver.reject(started.error());
    } else {
        call.resolver.settle(answer_now(*view, command, call));
    }
    return true;
}

} // namespace webshell::detail
