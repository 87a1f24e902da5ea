#include "app/WindowSet.h"

#include "data/Tshuju.h"
#include "ui/Forms.h"
#include "ui/Tfujian.h"
#include "ui/Tlogin.h"
#include "ui/Tmain.h"
#include "ui/Tpassedit.h"

namespace hetong {

void createWindowSet() {
    login = new Tlogin;
    main = new Tmain;
    passedit = new Tpassedit;
    // The data centre binds its queries to the login window's connection, which must exist.
    shuju = new data::Tshuju(&login->FDConnection1);
    fujian = new Tfujian;
}

void destroyWindowSet() {
    delete fujian;
    fujian = nullptr;
    delete shuju;
    shuju = nullptr;
    delete passedit;
    passedit = nullptr;
    delete main;
    main = nullptr;
    delete login;
    login = nullptr;
}

}  // namespace hetong
