// The default texts of the logging library's messages; the English catalogue is made from them.
#include "vexra/src/vxrmsg.h"
#include "vexra/src/vxr_msgtable.h"

namespace {

// Supplies the logging library's built-in English texts as a sparse list of number and text pairs,
// which is turned into a table indexed by message number and read through a raw pointer or a
// lookup function. Each row carries its own number, so gaps such as 4 to 9 need no filler rows. A
// number here has to agree with its VxrMsgNumber constant, and the placeholders fix what a caller
// must pass: message 31 (VXRMSG_VALUE_TOO_LONG) takes a string, then an int. Positional forms such
// as %1$s let a translation reorder the values without changing the call.
constexpr VxrMsgRow kRows[] = {
    {0, "vxrmsg"},
    {1, "VXRLG01E No listeners are registered with the logger %s."},
    {2, "VXRBC02E The message catalog file %s could not be opened."},
    {3, "VXRBC03E The message with set index %1$d and key index %2$d was not found in the message catalog %3$s."},
    {10, "VXRBC0010E The following NYS error occurred: %s"},
    {20, "VXRBC0020E Out of memory."},
    {30, "VXRBC0030E A value must be specified for the property '%s' ."},
    {31, "VXRBC0031E Property '%1$s' must be %2$d characters or less."},
    {32, "VXRFH0032E Property '%1$s' must be a valid file path for this platform, but value '%2$s' was given."},
    {33, "VXRBC0033E ANULLvalue for parameter %1$s was passed to the function %2$s. The function call will be ignored."},
    {34, "VXR0034E A negative value for parameter %1$s was passed to the function %2$s. The function call will be ignored."},
    {35, "VXRLG0035E A logger of class %s could not get the host name. The host name will not be logged."},
    {36, "VXRFH0036W Could not load codeset %s. Logged text will be stored in UTF-8 encoding instead."},
    {40, "VXRFH0040E Unable to get directory list for the file: %s"},
    {50, "VXRTK0050W Failed to initialize the VexRa toolkit."},
    {51, "VXR0051E The log manager could not read the properties file %s."},
    {52, "VXR0052E The value of property '%s' in the properties file could not be parsed, because it contains a backslash character that is not part of a valid escape sequence."},
    {60, "VXRBC0060W The object named '%s' is corrupt."},
    {61, "VXRBC0061W Object '%1$s' exists but is of class '%2$s' instead of '%3$s' ."},
    {62, "VXRBC0062W Class '%1$s' must be defined before object '%2$s' can be created."},
    {63, "VXRBC0063W A class must be specified before object '%1$s' can be created."},
    {70, "VXRBC0070W The logging method parameter list did not end with a NULL."},
    {71, "VXRBC0071W The logging method's parameter list is missing type markers."},
    {72, "VXRMP0072W Could not read the active log file %1s during log file rollover."},
    {73, "VXRMP0073W Could not write to the backup log file %1s during log file rollover."},
    {74, "VXRMP0074W The value %1s is not a valid file permission mask for file handler %2s. Please specify a four-digit octal value (with a leading zero)."},
    {75, "VXRMP0075W Could not set file %1s to permission mode %2o. The system error code is %3d."},
    {76, "VXRFF0020W The property 'mode' for message ID filter %1s was set to unknown value %2s. Expected values are 'BLOCK' or 'PASSTHRU'."},
    {100, "Logger for basic messages"},
    {101, "Logger for messages with detailed problem data"},
    {110, "Filters messages by level"},
    {120, "Handles output to the console"},
    {121, "Handles output to local log files"},
    {130, "Formats a basic message summary."},
    {131, "Formats all message data as an XML record."},
};

// Being constexpr, the table is built during compilation, so messages can be looked up even while
// other static objects are still being constructed. The size must stay above the highest row
// number, now 131, because entry n belongs to message n.
constexpr VxrMsgTable<VXR_MSG_TABLE_SIZE> kTable(kRows);

}  // namespace

// A const at namespace scope is normally local to its file; the extern declaration in vxrmsg.h is
// what lets other files link to this pointer. Indexing it does no range check.
const char *const *const vxrmsg = kTable.texts;

// Use this when the number may be unused or out of range. The text belongs to the table, so
// callers must not free it.
const char *vxrMsgText(std::int32_t number) { return kTable.text(number); }
