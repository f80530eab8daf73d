#pragma once
// Everything under webshell/detail/ is the window shell's own. Its sources (and its tests) are built
// with WEBSHELL_INTERNAL; anything else that reaches in here stops at this line, so the layering is
// a build rule rather than a habit.
#ifndef WEBSHELL_INTERNAL
#error "webshell/detail/ is private to the window shell; include its public headers instead"
#endif
