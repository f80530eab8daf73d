#pragma once
// Desktop notifications through the freedesktop notification daemon on the session bus. Showing is
// fire-and-forget: the call goes out in the background and its outcome is never observed.
//
// Most daemons read the body as markup. Before the first notification on a bus connection the daemon
// is asked for its capabilities (without waiting on the UI thread); when it lists "body-markup", the
// body's "&", "<" and ">" are escaped so that the text shows as written. The title is never markup.

#include "webshell/app.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace webshell {

class NotificationService : public Service {
public:
    std::string_view name() const override { return "notification"; }
    void initialize(App const& app) override;
    std::vector<std::string> page_scripts() const override;
    bool handle(std::string_view command, Invoke& call) override;

    // From any thread. A notification without a title is titled with the product name; an empty
    // title is still a title.
    void show(std::optional<std::string> title, std::string body) const;

    struct Delivery;

private:
    std::optional<App> m_app;
    std::shared_ptr<Delivery> m_delivery;
};

} // namespace webshell
