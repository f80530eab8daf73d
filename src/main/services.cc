/*
 * Registers the desktop services in the order the header requires. The single-instance service
 * comes first and carries the callback for second launches.
 */
#include "src/main/services.h"

#include "webshell/services/dialog.h"
#include "webshell/services/notification.h"
#include "webshell/services/opener.h"
#include "webshell/services/single_instance.h"

namespace torvelin {

void register_services(webshell::Builder& builder, SecondInstanceCallback on_second_instance) {
    builder.plugin(std::make_unique<webshell::SingleInstanceService>(std::move(on_second_instance)))
        .plugin(std::make_unique<webshell::DialogService>())
        .plugin(std::make_unique<webshell::OpenerService>())
        .plugin(std::make_unique<webshell::NotificationService>());
}

} // namespace torvelin
