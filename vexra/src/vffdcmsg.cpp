// The default texts of the failure-capture extension's messages, from which the English
// catalogue is made.
#include "vexra/src/vffdcmsg.h"
#include "vexra/src/vxr_msgtable.h"

namespace {

// Each row pairs a message number with its text, and numbers may have gaps. Where a text carries
// an id, its digits repeat the row number, as 14 does in VXRFF0014W, so change both together. The
// placeholders fix the argument types callers must pass: row 14 takes a string, a double, a long
// and a string. Numbered placeholders such as %2$.2f let a translation reorder the arguments.
constexpr VxrMsgRow kRows[] = {
    {0, "vffdcmsg"},
    {10, "VXRFF0010E Out of memory."},
    {11, "VXRFF0011E No triggering filter has been specified for the First Failure Data Capture handler %s."},
    {12, "VXRFF0012E The First Failure Data Capture base directory has not been specified for the handler %s."},
    {14, "VXRFF0014W Could not delete all the oldest files in the FFDC directory %1$s to reduce the disk space below the first warning limit, %2$.2f percent of the maxiumum disk space, %3$ld bytes, for handler, %4$s."},
    {15, "VXRFF0015I Attempting to delete the oldest files in the FFDC directory, %1$s, to reduce it below the first warning limit, %2$.2f, percent of the maximum disk space, %3$ld. This is approximately %4$ld bytes being deleted by handler, %5$s."},
    {60, "VXRFF0060W The First Failure Data Capture (FFDC) disk space requested has exceeded %1$.2f percent of the maximum disk space, %2$ld bytes. The current space used is %3$ld bytes, and the estimated space needed to complete the FFDC action is %4$ld bytes for handler, %5$s."},
    {61, "VXRFF0061E First Failure Data Capture (FFDC) actions cannot be peformed since the maximum disk space allocated for FFDC will be exceeded and quota policy is QUOTA_SUSPEND. The disk space used by directory, %1$s is %2$ld bytes and the maximum disk space specified for FFDC for handler, %3$s, is %4$ld bytes."},
    {62, "VXRFF0062W Could not find the file %1s to be copied by the file copying handler %2s."},
    {63, "VXRFF0063W The file copying handler %1s could not copy the file %2s."},
    {64, "VXRFF0064E Could not create the zip file %s."},
    {65, "VXRFF0065E The specified zip command '%s'. does not exist or cannot be run."},
    {120, "Performs First Failure Data Capture (FFDC) actions based on the RVQ message ids of incoming events."},
    {140, "Copies local files to a problem determination directory, based on the RVQ message ids of incoming events."},
};

// Built at compile time, so the texts are ready before any dynamic initialisation runs. The
// highest number is now 140; check VFFDC_MSG_TABLE_SIZE when adding a higher one.
constexpr VxrMsgTable<VFFDC_MSG_TABLE_SIZE> kTable(kRows);

}  // namespace

// Points into kTable, which lives as long as the program, so nothing here is ever freed.
const char *const *const vffdcmsg = kTable.texts;

// Reads the same table as vffdcmsg, so both give the same default texts.
const char *vffdcMsgText(std::int32_t number) { return kTable.text(number); }
