#pragma once

// The five windows of the program, created once at start in this order and kept until the end.
namespace hetong {

class Tlogin;
class Tmain;
class Tpassedit;
class Tfujian;
namespace data {
class Tshuju;
}

extern Tlogin* login;
extern Tmain* main;
extern Tpassedit* passedit;
extern data::Tshuju* shuju;
extern Tfujian* fujian;

}  // namespace hetong
