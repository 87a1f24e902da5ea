#pragma once

namespace hetong {

// Creates the five windows in their fixed order (login, main, password dialog, data centre,
// attachment viewer) and stores them in the global pointers of ui/Forms.h.
void createWindowSet();
// Destroys them again, in reverse order.
void destroyWindowSet();

}  // namespace hetong
