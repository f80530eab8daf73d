#pragma once
// Desktop notifications through the freedesktop notification daemon on the session bus. Showing is
// fire-and-forget: the call goes out in the background and its outcome is never observed.

#include "webshell/app.h"

#include <optional>
#include <string>
#include <vector>

namespace webshell {

class NotificationService : public Service {
public:
    std::string_view name() const override { return "notification"; }
    void initialize(App const& app) override { m_app.emplace(app); }
    std::vector<std::string> page_scripts() const override;
    bool handle(std::string_view command, Invoke& call) override;

    // From any thread. A notification without a title is titled with the product name; an empty
    // title is still a title.
    void show(std::optional<std::string> title, std::string body) const;

private:
    std::optional<App> m_app;
};

} // namespace webshell
