/*
 * Translates between function codes and names by scanning one constant table in either direction,
 * and supplies a second constant table with the names in drop-down order. The two tables are
 * separate copies of the same texts: a name picked from the choices is found again only if it is
 * spelled identically in the catalogue. A new function therefore needs an entry in both, and both
 * asserted counts raised. Codes and texts with no entry fall through to fixed defaults, so no
 * lookup reports an error.
 */
#include "display_station/keys/common/function_catalogue.h"

namespace vor::keys {

namespace {

// The codes have gaps, such as 32 to 67, 70 and 76. The entries stand in ascending order, but the
// lookups scan from the start and do not depend on it; with a repeated code or name the first
// entry would win.
constexpr NamedFunction kCatalogue[] = {
    {0, "OVERVIEW"},          {1, "SLOT SELECTOR 1"},   {2, "SLOT SELECTOR 2"},   {3, "SLOT SELECTOR 3"},
    {4, "SLOT SELECTOR 4"},   {5, "SLOT SELECTOR 5"},   {6, "SLOT SELECTOR 6"},   {7, "SLOT SELECTOR 7"},
    {8, "SLOT SELECTOR 8"},   {9, "DISPLAY"},           {10, "SCAN"},             {11, "TUNE"},
    {12, "PV"},               {13, "SEQ SHUTDOWN"},     {14, "SEQ RESTART"},      {15, "SEQ HOLD"},
    {16, "SEQ ATTRIBUTE"},    {17, "PVS"},              {18, "PVC"},              {19, "AGC"},
    {20, "SEQ OFF"},          {21, "SEQ READY"},        {22, "SEQ START"},        {23, "SEQ STOP"},
    {24, "CHG/SEL"},          {25, "MAN"},              {26, "AUTO"},             {27, "CASC"},
    {28, "COMP"},             {29, "SEQ EMSD"},         {30, "FORWARD"},          {31, "LEFT"},
    {68, "CRT MESSAGE"},      {69, "SEQ MESSAGE"},      {71, "PAGE BACK"},        {72, "PAGE FWD"},
    {73, "ASSOC DISP"},       {74, "PREV DISP"},        {75, "DISPLAY OTHER"},    {77, "ALARM SUMMARY"},
    {78, "EMERG ALARM"},      {92, "SEQ CONFIRM"},      {93, "ALARM ACK"},        {94, "UP arrow"},
    {95, "DOWN arrow"},       {96, "BACKWARD"},         {98, "SETPOINT"},         {99, "OUTPUT"},
    {101, "DRENNET ERROR"},   {103, "ENTER"},           {104, "DRENNET STATUS"},  {105, "PERIP STATUS"},
    {108, "PRINT DISP"},      {109, "ENG"},             {110, "ENG TAG"},         {111, "TREND PEN"},
    {112, "PLOT"},            {114, "HISTORY"},         {115, "HIST RECALL"},     {116, "SEQ PHASE"},
    {117, "SEQ STEP"},        {118, "SEQ STMT"},        {119, "BUTTON ASSIGN"},   {121, "UNIT STATUS"},
    {122, "DISPLAY BUILD"},   {124, "CLEAR CRT"},       {125, "RIGHT"},           {126, "GENERAL ACT"},
    {128, "HIST PLOT DISP"},  {129, "HIST PLOT DISP A"}, {130, "HIST PLOT DISP B"}, {131, "HIST PLOT DISP C"},
    {132, "HIST PLOT DISP D"}, {133, "HIST PLOT DISP E"}, {134, "TAG ALARM DISP"}, {135, "TAG FUNC CHG DSP"},
    {256, "Zep BUTTON nn >"},
};
// Catches a lost or extra entry at compile time, but not a repeated or misspelled one.
static_assert(std::size(kCatalogue) == 77);

// Callers get exactly this order. "UNASSIGN" is the one choice with no catalogue entry, which is
// how it turns into -1 on the way back.
constexpr std::string_view kChoices[] = {
    "AGC", "ALARM ACK", "ALARM SUMMARY", "ASSOC DISP", "AUTO", "BACKWARD", "BUTTON ASSIGN", "CASC", "CHG/SEL",
    "CLEAR CRT", "COMP", "CRT MESSAGE", "DISPLAY", "DISPLAY BUILD", "DISPLAY OTHER", "DOWN arrow", "EMERG ALARM",
    "ENG TAG", "ENG", "ENTER", "FORWARD", "GENERAL ACT", "HIST RECALL", "HISTORY", "DRENNET ERROR",
    "DRENNET STATUS", "HIST PLOT DISP", "HIST PLOT DISP A", "HIST PLOT DISP B", "HIST PLOT DISP C",
    "HIST PLOT DISP D", "HIST PLOT DISP E", "LEFT", "MAN", "OUTPUT", "OVERVIEW", "PAGE BACK", "PAGE FWD",
    "PERIP STATUS", "PLOT", "Zep BUTTON nn >", "PREV DISP", "PRINT DISP", "PV", "PVC", "PVS", "RIGHT", "SCAN",
    "SEQ ATTRIBUTE", "SEQ CONFIRM", "SEQ EMSD", "SEQ HOLD", "SEQ MESSAGE", "SEQ OFF", "SEQ PHASE", "SEQ READY",
    "SEQ RESTART", "SEQ SHUTDOWN", "SEQ START", "SEQ STEP", "SEQ STMT", "SEQ STOP", "SETPOINT",
    "SLOT SELECTOR 1", "SLOT SELECTOR 2", "SLOT SELECTOR 3", "SLOT SELECTOR 4", "SLOT SELECTOR 5",
    "SLOT SELECTOR 6", "SLOT SELECTOR 7", "SLOT SELECTOR 8", "TAG ALARM DISP", "TAG FUNC CHG DSP", "TREND PEN",
    "TUNE", "UNIT STATUS", "UP arrow", "UNASSIGN",
};
static_assert(std::size(kChoices) == 78);

}  // namespace

// The spans view static arrays, so they stay valid for the whole run.
std::span<const NamedFunction> FunctionCatalogue() { return kCatalogue; }
std::span<const std::string_view> FunctionChoiceList() { return kChoices; }

// The bound of 256 equals the highest code in the table, so an entry with a higher code would not
// be found until the bound is raised too. Code 32 passes the bound but matches nothing and gives
// "N/A"; -1 reads as 65535 and skips the scan.
std::string FunctionNameOfCode(std::int16_t code) {
  // Negative codes read as large unsigned ones: never in range.
  if (static_cast<std::uint16_t>(code) <= 256)
    for (const auto& f : kCatalogue)
      if (f.code == code) return std::string(f.name);
  return std::string(kNoName);
}

std::int16_t FunctionCodeOfName(std::string_view name) {
  for (const auto& f : kCatalogue)
    if (f.name == name) return f.code;
  // "N/A" ends here as well, so a code without a name does not survive a trip through its name: 32
  // becomes "N/A" and then -1.
  return kNoFunction;
}

}  // namespace vor::keys
