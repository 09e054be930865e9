// rl_manpage --out FILE --version VERSION --date YYYY-MM-DD --data-dir DIR
//
// Writes the manual page rutline(6) in troff. Its OPTIONS section is made from
// the program's own option table, the one --help prints, so the page and
// --help always list the same options with the same words.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/cmdline.h"

namespace {

// Prints the expected command line and returns 2, which main passes on as the exit status for
// every bad or missing argument.
int usage() {
  std::fprintf(stderr, "usage: rl_manpage --out FILE --version VERSION --date YYYY-MM-DD --data-dir DIR\n");
  return 2;
}

// Text as troff shows it literally: backslashes and hyphens escaped, and a
// line that would start with a control character ("." or "'") guarded.
std::string troff_text(const char *text) {
  // Reads text[0], so text must not be null; an empty string gets no guard and comes back empty.
  std::string out;
  // The zero-width "\&" keeps troff from taking a leading "." or "'" as a request, e.g. ".foo"
  // becomes "\&.foo". Only the start of the whole text is checked.
  if (text[0] == '.' || text[0] == '\'') out += "\\&";
  for (const char *p = text; *p; p++) {
    // "\e" prints a literal backslash and "\-" a true minus sign, so "--width" becomes "\-\-width"
    // and pastes back as hyphens.
    if (*p == '\\')
      out += "\\e";
    else if (*p == '-')
      out += "\\-";
    else
      out += *p;
  }
  return out;
}

std::string options_section() {
  std::string s = ".SH OPTIONS\n";
  // Gives one tagged paragraph per option, in the order cmdline_option_help numbers them. The name
  // is bold and any argument is italic, e.g. ".TP\n\fB\-\-width\fR \fIW\fR", and the help text is
  // the paragraph body.
  for (int i = 0; i < cmdline_option_count(); i++) {
    const CmdlineOptionHelp opt = cmdline_option_help(i);
    s += ".TP\n\\fB" + troff_text(opt.name) + "\\fR";
    // A null arg marks an option that takes no argument, so nothing follows its name.
    if (opt.arg) s += " \\fI" + troff_text(opt.arg) + "\\fR";
    s += "\n" + troff_text(opt.help) + "\n";
  }
  return s;
}

std::string page(const std::string &version, const std::string &date, const std::string &data_dir) {
  // Escaped once here and spliced into the FILES entry below.
  const std::string data = troff_text(data_dir.c_str());
  std::string s;
  s += ".\\\" Written by rl_manpage from the program's option table.\n";
  // Fields are title, section 6, date, source and manual name. The date and version go through
  // troff_text, so "2024-01-02" style dates get "\-" for each hyphen.
  s += ".TH RUTLINE 6 \"" + troff_text(date.c_str()) + "\" \"Rutline " + troff_text(version.c_str()) +
       "\" \"Games\"\n";
  // No hyphenation and ragged right: options and their words stay whole.
  s += ".nh\n.ad l\n";
  s += ".SH NAME\nrutline \\- motocross riding simulator\n";
  s += ".SH SYNOPSIS\n.B rutline\n[\\fIoptions\\fR] [\\fB\\-\\-\\fR] [\\fIdemo file\\fR]\n";
  s += ".SH DESCRIPTION\n"
       "Rutline is a motocross riding simulator. You ride a physically simulated dirt bike round "
       "tracks that rut under your wheels: practice, time trials, races against robot riders, "
       "demo playback with rewind and points series.\n"
       ".PP\n"
       "Started without options it opens the title and the main menu, where a race is set up and "
       "started. A demo file named on the command line is played back. "
       "The argument \\fB\\-\\-\\fR ends the options: every later argument is a file name.\n"
       ".PP\n"
       "An option that takes an argument accepts it as the next argument or joined to it with "
       "\\(lq=\\(rq (\\fB\\-\\-width=800\\fR).\n";
  // The generated options sit between the fixed DESCRIPTION and CONTROLS text.
  s += options_section();
  s += ".SH CONTROLS\n"
       "\\fBx\\fR throttle, \\fBc\\fR and \\fBv\\fR the front and rear brakes, the arrow keys "
       "steer (left and right) and shift (up and down), \\fBz\\fR the clutch, \\fBEsc\\fR the menu, "
       "\\fBt\\fR the console. Customize Controls in the menus rebinds keys, mouse and controller "
       "buttons.\n";
  s += ".SH FILES\n"
       ".TP\n\\fI$XDG_DATA_HOME/Rutline/\\fR (\\fI~/.local/share/Rutline/\\fR when "
       "\\fBXDG_DATA_HOME\\fR is not set)\n"
       "The home folder, the only place the game writes to: the settings (\\fIconfig\\fR), the log of "
       "the last run (\\fIlastlog.txt\\fR), recorded demos (\\fIdemos/\\fR), screenshots, race results "
       "(\\fIresults.txt\\fR), series standings and learned robot lines. A file here takes the place "
       "of the game data file of the same name.\n"
       ".TP\n\\fI" +
       data +
       "\\fR\n"
       "The game data: tracks, bikes, riders, textures, fonts and sounds, the sample demo and the "
       "points series. It is only read.\n";
  s += ".SH ENVIRONMENT\n"
       ".TP\n\\fBXDG_DATA_HOME\\fR\nWhere the home folder \\fIRutline/\\fR is made.\n"
       ".TP\n\\fBRL_HOME\\fR\nA data folder searched in place of the installed game data.\n";
  s += ".SH EXIT STATUS\n"
       "0 when the game ends normally or after \\fB\\-\\-help\\fR and \\fB\\-\\-version\\fR; 1 on a "
       "bad command line, when the game data or its tracks are missing, or when the window cannot "
       "be made; 2 when a headless \\fB\\-\\-race\\fR run that joined a server with \\fB\\-\\-connect\\fR "
       "lost it (it went away, fell silent for 20 seconds or refused the game) before the race "
       "was over.\n";
  s += ".SH EXAMPLES\n"
       ".TP\n\\fBrutline \\-\\-headless \\-\\-race \\-\\-warp\\fR\n"
       "A whole robot race without a window, as fast as the machine allows.\n"
       ".TP\n\\fBrutline \\-\\-seek 30 \\fIrace.rldemo\\fR\n"
       "Plays a demo from 30 seconds into its race.\n";
  return s;
}

} // namespace

int main(int argc, char **argv) {
  std::string out, version, date, data_dir;
  // Each recognised flag consumes the argument after it. An unknown flag, or a flag with nothing
  // after it, ends with usage. A repeated flag overwrites its earlier value.
  for (int i = 1; i < argc; i++) {
    std::string *field = nullptr;
    if (std::strcmp(argv[i], "--out") == 0)
      field = &out;
    else if (std::strcmp(argv[i], "--version") == 0)
      field = &version;
    else if (std::strcmp(argv[i], "--date") == 0)
      field = &date;
    else if (std::strcmp(argv[i], "--data-dir") == 0)
      field = &data_dir;
    if (!field || i + 1 >= argc) return usage();
    *field = argv[++i];
  }
  // All four are required, and an empty value such as --date "" counts as missing.
  if (out.empty() || version.empty() || date.empty() || data_dir.empty()) return usage();

  const std::string text = page(version, date, data_dir);
  // Writes to FILE.tmp and renames it only after the whole text is written and closed. A failed
  // run therefore never leaves a half-written page under the real name.
  const std::string temp = out + ".tmp";
  FILE *f = std::fopen(temp.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "rl_manpage: can't write %s\n", temp.c_str());
    return 1;
  }
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose is checked as well, because buffered bytes can fail to reach the file only at close.
  ok = std::fclose(f) == 0 && ok;
  // On any failure the temporary file is removed and the exit status is 1.
  if (!ok || std::rename(temp.c_str(), out.c_str()) != 0) {
    std::remove(temp.c_str());
    std::fprintf(stderr, "rl_manpage: can't write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
