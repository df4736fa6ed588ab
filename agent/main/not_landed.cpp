// Stand-ins for the functions of subsystems not in this build yet (see not_landed.h).
#include "agent/main/not_landed.h"

namespace qor::agent::not_landed {

}  // namespace qor::agent::not_landed
