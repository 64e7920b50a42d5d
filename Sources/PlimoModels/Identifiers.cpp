/*
 * Defines the shared notes identifier, whose text isNotes compares against.
 */
#include "PlimoModels/Identifiers.h"

namespace plimo {

const ThreadID ThreadID::notes{"notes:self"};

}  // namespace plimo
