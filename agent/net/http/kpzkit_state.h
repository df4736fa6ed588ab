// What the communication control asks of the SSL environment set-up: the toolkit's status,
// version and CA validity, and the agent's client certificate. The set-up (agent/security)
// publishes these records when it brings the toolkit up.
#pragma once

#include "agent/security/kpz_environment.h"
