// The default-text tables of the agent, of the logging library and of its failure-capture
// extension, by catalogue name.
#include "tools/catalog/default_tables.h"

#include <cstring>

#include "agent/common/utility/qoragt.h"
#include "vexra/src/vffdcmsg.h"
#include "vexra/src/vxrmsg.h"

namespace qor::catalog {

const DefaultTable *findDefaultTable(const char *name) {
  static const DefaultTable tables[] = {
      {"qoragt", QORAGT_SET, qoragt, QORAGT_TABLE_SIZE},
      {"vxrmsg", 1, vxrmsg, VXR_MSG_TABLE_SIZE},
      {"vffdcmsg", VFFDC_MSG_SET, vffdcmsg, VFFDC_MSG_TABLE_SIZE},
  };
  for (const DefaultTable &t : tables)
    if (std::strcmp(t.name, name) == 0 && std::strcmp(t.texts[0], name) == 0) return &t;
  return nullptr;
}

}  // namespace qor::catalog
