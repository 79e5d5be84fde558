#pragma once

// Lets GoogleTest show a DialogReply as the text the program stores for it.

#include <ostream>

#include "store/station.h"

namespace vt {

inline void PrintTo(DialogReply reply, std::ostream* os) {
    switch (reply) {
        case DialogReply::Zero:
            *os << "\"0\"";
            return;
        case DialogReply::One:
            *os << "\"1\"";
            return;
        case DialogReply::Three:
            *os << "\"3\"";
            return;
        case DialogReply::Empty:
            *os << "\"\"";
            return;
    }
    *os << "DialogReply(" << int(reply) << ')';
}

}  // namespace vt
