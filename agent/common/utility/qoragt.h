// The agent's message catalogue "qoragt": the catalogue name and the built-in default texts of the
// messages of set 2, used whenever the catalogue file of the user's language lacks a message.
#pragma once

// Entries of the table: the name at 0, then messages 1 to 134.
#define QORAGT_TABLE_SIZE 135
// The set that holds the agent's messages.
#define QORAGT_SET 2

extern const char *const qoragt[QORAGT_TABLE_SIZE];
