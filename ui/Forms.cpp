/*
 * Defines the shared window pointers, each null until assigned elsewhere.
 */
#include "ui/Forms.h"

namespace hetong {

Tlogin* login = nullptr;
Tmain* main = nullptr;
Tpassedit* passedit = nullptr;
data::Tshuju* shuju = nullptr;
Tfujian* fujian = nullptr;

}  // namespace hetong
