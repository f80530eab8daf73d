#pragma once
// How grave a message is. Its own header, so that the toolkit's side of a message (detail/) can
// name it without reaching up to the dialog service.

namespace webshell {

enum class MessageKind { Info, Warning, Error };

} // namespace webshell
