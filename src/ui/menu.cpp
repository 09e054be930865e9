// The menu states: which widgets each shows, how they are laid out on the
// window and what the keys do to them.
//
// [SECTION] building the widgets of each state
// [SECTION] layout and scrolling
// [SECTION] keys
// [SECTION] titles, footers and previews
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ui/menu.h"

namespace {

// ---------------------------------------------------------------------------
// [SECTION] building the widgets of each state

Widget button(const std::string &label, ButtonId id, int arg = 0) {
  // The meaning of arg depends on id: a state number for open_state, a ChooserKind for
  // open_chooser, a preset index, or an entry index in a paged list.
  Widget w;
  w.kind = WidgetKind::button;
  w.label = label;
  w.button = id;
  w.arg = arg;
  return w;
}

// The widget keeps the setting's address, so the setting must outlive the widget list. A null
// caption becomes an empty label.
Widget choice(ChoiceSetting *setting) {
  Widget w;
  w.kind = WidgetKind::choice;
  w.label = setting->caption ? setting->caption : "";
  w.choice = setting;
  return w;
}

// Enter opens the chooser instead of stepping the value (see widget_key); Left, Right, Space and
// clicks still step it.
Widget chooser_choice(ChoiceSetting *setting, ChooserKind kind) {
  Widget w = choice(setting);
  w.opens = kind;
  w.opens_chooser = true;
  return w;
}

// unit may be null, and only the pointer is kept, so callers pass string literals.
Widget slider(SliderSetting *setting, const char *unit = nullptr) {
  Widget w;
  w.kind = WidgetKind::slider;
  w.label = setting->caption ? setting->caption : "";
  w.slider = setting;
  w.unit = unit;
  return w;
}

Widget text(TextSetting *setting) {
  Widget w;
  w.kind = WidgetKind::text;
  w.label = setting->caption ? setting->caption : "";
  w.text = setting;
  return w;
}

// Ceiling division: 0 entries give 0 pages, and 2 * kMenuPageEntries + 1 entries give 3 pages.
int page_count(size_t entries) {
  return int((entries + kMenuPageEntries - 1) / kMenuPageEntries);
}

// Each entry's arg is its index in the whole list, not within the page. A negative page acts as
// page 0, and a page past the end adds nothing.
void add_page(std::vector<Widget> *out, const std::vector<std::string> &names, int page, ButtonId id) {
  size_t first = size_t(std::max(page, 0)) * kMenuPageEntries;
  for (size_t i = first; i < names.size() && i < first + kMenuPageEntries; i++)
    out->push_back(button(names[i], id, int(i)));
}

void build_main(std::vector<Widget> *w) {
  // The first widget is selected when a state opens, so New Race starts highlighted.
  w->push_back(button("New Race", ButtonId::open_state, kMenuStateNewRace));
  w->push_back(button("Playback Race", ButtonId::open_state, kMenuStatePlayback));
  w->push_back(button("Points Series", ButtonId::open_state, kMenuStateSeriesList));
  w->push_back(button("Time Trial", ButtonId::open_state, kMenuStateTimeTrial));
  w->push_back(button("Multiplayer", ButtonId::open_state, kMenuStateMultiplayer));
  w->push_back(button("Bike Setup", ButtonId::open_state, kMenuStateBikeSetup));
  w->push_back(button("Graphics/Sound Setup", ButtonId::open_state, kMenuStateGraphics));
  w->push_back(button("Customize Controls", ButtonId::open_state, kMenuStateControls));
  w->push_back(button("Quit", ButtonId::quit));
}

void build_new_race(MenuSystem *m, std::vector<Widget> *w) {
  Config &c = *m->config;
  w->push_back(button("Back to Main Menu", ButtonId::open_state, kMenuStateMain));
  w->push_back(button("Start", ButtonId::start_race));
  // The chooser kind travels as arg and is cast back in press_button.
  Widget track = button("Track", ButtonId::open_chooser, int(ChooserKind::track));
  w->push_back(track);
  w->push_back(choice(&c.record));
  w->push_back(choice(&c.skill));
  w->push_back(slider(&c.minutes));
  w->push_back(slider(&c.laps));
  // One choice row per entry of the config's slot list.
  for (ChoiceSetting &gate : c.slots)
    w->push_back(choice(&gate));
}

void build_chooser(MenuSystem *m, std::vector<Widget> *w) {
  // The three fixed buttons come first, so entry widgets start at index 3. menu_preview finds
  // entries by their button id, not by position.
  w->push_back(button("Cancel", ButtonId::cancel_chooser));
  w->push_back(button("Prev Page", ButtonId::prev_page));
  w->push_back(button("Next Page", ButtonId::next_page));
  add_page(w, menu_chooser_entries(m), m->chooser_page, ButtonId::chooser_entry);
}

void build_playback(MenuSystem *m, std::vector<Widget> *w) {
  w->push_back(button("Back to Main Menu", ButtonId::open_state, kMenuStateMain));
  w->push_back(choice(&m->config->playback_mode));
  w->push_back(button("Prev Page", ButtonId::prev_page));
  w->push_back(button("Next Page", ButtonId::next_page));
  // Demo entries return their arg with play_demo, which indexes view.demos.
  add_page(w, m->view.demos, m->demo_page, ButtonId::demo_entry);
}

void build_series_list(MenuSystem *m, std::vector<Widget> *w) {
  w->push_back(button("Back to Main Menu", ButtonId::open_state, kMenuStateMain));
  w->push_back(button("Prev Page", ButtonId::prev_page));
  w->push_back(button("Next Page", ButtonId::next_page));
  add_page(w, m->view.series, m->series_page, ButtonId::series_entry);
}

void build_series_event(std::vector<Widget> *w) {
  // The event page needs no config: its title and text come from the view's series lines.
  w->push_back(button("Back to Points Series List", ButtonId::open_state, kMenuStateSeriesList));
  w->push_back(button("Enter Next Event", ButtonId::series_enter));
  w->push_back(button("Practice Next Event", ButtonId::series_practice));
  w->push_back(button("Reset Points", ButtonId::series_reset));
}

void build_time_trial(MenuSystem *m, std::vector<Widget> *w) {
  Config &c = *m->config;
  w->push_back(button("Back to Main Menu", ButtonId::open_state, kMenuStateMain));
  w->push_back(button("Start", ButtonId::start_time_trial));
  w->push_back(button("Track", ButtonId::open_chooser, int(ChooserKind::track)));
  w->push_back(slider(&c.ghost_fade_distance));
  w->push_back(choice(&c.time_trial_abort));
}

void build_bike_setup(MenuSystem *m, std::vector<Widget> *w) {
  Profile &p = m->config->profile;
  w->push_back(button("Back to Main Menu", ButtonId::open_state, kMenuStateMain));
  w->push_back(button("Suspension and Gearing", ButtonId::open_state, kMenuStateSuspension));
  w->push_back(button("Advanced Stability Setup", ButtonId::open_state, kMenuStateStability));
  // These four choices are matched by address in action_for_change and chooser_setting, so they
  // must stay the profile's own fields.
  w->push_back(chooser_choice(&p.bike, ChooserKind::bike));
  w->push_back(text(&p.name));
  w->push_back(text(&p.number));
  w->push_back(chooser_choice(&p.rider_texture, ChooserKind::riding_gear));
  w->push_back(chooser_choice(&p.head_texture, ChooserKind::helmet));
  w->push_back(chooser_choice(&p.bike_texture, ChooserKind::bike_graphics));
  w->push_back(chooser_choice(&p.wheel_texture, ChooserKind::wheel_graphics));
  w->push_back(slider(&p.stability));
  w->push_back(slider(&p.auto_clutch_rpms));
  w->push_back(slider(&p.brake_torque));
  w->push_back(slider(&p.rear_brake_torque));
  w->push_back(slider(&p.max_dab_speed));
  for (ChoiceSetting *c : {&p.arcade, &p.front_brake, &p.rear_brake, &p.stop_wheelies, &p.auto_shift,
                           &p.auto_dab, &p.sticky_dab, &p.auto_align, &p.reverse_steering, &p.lean_indicator})
    w->push_back(choice(c));
}

void build_suspension(MenuSystem *m, std::vector<Widget> *w) {
  Profile &p = m->config->profile;
  w->push_back(button("Back to Bike Setup Menu", ButtonId::open_state, kMenuStateBikeSetup));
  // In the order of the bike's setup values, whose physical values are shown.
  SliderSetting *values[] = {
      &p.fork_compression_adjustment,
      &p.fork_rebound_adjustment,
      &p.fork_spring_rate_adjustment,
      &p.fork_preload_adjustment,
      &p.fork_oil_level_adjustment,
      &p.shock_compression_adjustment,
      &p.shock_rebound_adjustment,
      &p.shock_spring_rate_adjustment,
      &p.shock_preload_adjustment,
      &p.front_sprocket_adjustment,
      &p.rear_sprocket_adjustment,
      &p.rider_yspring,
      &p.rider_ydamping,
      &p.rider_zspring,
      &p.rider_zdamping,
      &p.rider_mass_distribution,
  };
  int index = 0;
  for (SliderSetting *s : values) {
    Widget row = slider(s);
    // setup_value runs from 0 in the array's order. lay_out treats setup_value >= 0 as a
    // suspension row and gives it a shorter bar.
    row.setup_value = index++;
    w->push_back(row);
  }
}

void build_stability(MenuSystem *m, std::vector<Widget> *w) {
  Profile &p = m->config->profile;
  w->push_back(button("Back to Bike Setup Menu", ButtonId::open_state, kMenuStateBikeSetup));
  // The three speeds are feet per second where the bike uses them; the
  // player is told so rather than left to guess at miles per hour.
  const char *fps = "ft/s";
  w->push_back(slider(&p.leveling));
  w->push_back(slider(&p.roll_damping));
  w->push_back(slider(&p.roll_limit_angle, "deg"));
  w->push_back(slider(&p.roll_limit_factor));
  w->push_back(slider(&p.steering_damping));
  w->push_back(slider(&p.steering_strength));
  w->push_back(slider(&p.max_steering_force));
  w->push_back(slider(&p.direct_steering));
  w->push_back(slider(&p.slow_damping_speed, fps));
  w->push_back(slider(&p.slow_damping_factor));
  w->push_back(slider(&p.land_damping_falloff, "s"));
  w->push_back(slider(&p.land_damping_factor));
  w->push_back(slider(&p.full_lock_speed, fps));
  w->push_back(slider(&p.restricted_lock_speed, fps));
  w->push_back(slider(&p.restricted_lock, "deg"));
}

void build_controls(MenuSystem *m, std::vector<Widget> *w) {
  Config &c = *m->config;
  w->push_back(button("Back to Main Menu", ButtonId::open_state, kMenuStateMain));
  for (int i = 0; i < kBindingCount; i++) {
    Widget row;
    row.kind = WidgetKind::binding;
    row.label = c.bindings[i].caption ? c.bindings[i].caption : "";
    // The binding index is returned with capture_binding when the row is activated.
    row.binding = i;
    w->push_back(row);
  }
  w->push_back(choice(&c.rumble));
}

void build_graphics(MenuSystem *m, std::vector<Widget> *w) {
  Config &c = *m->config;
  w->push_back(button("Back to Main Menu", ButtonId::open_state, kMenuStateMain));
  w->push_back(button("Advanced Graphics Setup", ButtonId::open_state, kMenuStateAdvancedGraphics));
  // The preset number 0..3 goes to graphics_preset_apply and back to the caller in the result's
  // argument.
  w->push_back(button("Use Compatibility Settings", ButtonId::graphics_preset, 0));
  w->push_back(button("Use High FPS Settings", ButtonId::graphics_preset, 1));
  w->push_back(button("Use Normal Settings", ButtonId::graphics_preset, 2));
  w->push_back(button("Use High Detail Settings", ButtonId::graphics_preset, 3));
  // Changing this choice alone gives no action; the mode switches only through the next button.
  w->push_back(choice(&c.video_mode));
  w->push_back(button("Switch To Selected Mode Now", ButtonId::switch_video_mode));
  w->push_back(choice(&c.hide_rider));
  w->push_back(choice(&c.rigid_camera));
  w->push_back(slider(&c.fov, "deg"));
  w->push_back(slider(&c.first_person_height, "ft"));
  w->push_back(slider(&c.first_person_angle, "deg"));
  w->push_back(slider(&c.third_person_height, "ft"));
  w->push_back(slider(&c.third_person_distance, "ft"));
  w->push_back(slider(&c.volume));
  w->push_back(slider(&c.comp_volume));
}

void build_advanced_graphics(MenuSystem *m, std::vector<Widget> *w) {
  Config &c = *m->config;
  w->push_back(button("Back to Graphics/Sound Menu", ButtonId::open_state, kMenuStateGraphics));
  w->push_back(slider(&c.ground_detail));
  w->push_back(slider(&c.ground_texture_detail));
  w->push_back(choice(&c.ground_texture_dim));
  w->push_back(choice(&c.ground_mipmaps));
  w->push_back(choice(&c.texture_compress));
  w->push_back(choice(&c.render_texture));
  w->push_back(choice(&c.use_shader));
  w->push_back(slider(&c.model_detail));
  w->push_back(slider(&c.model_texture_detail));
  w->push_back(slider(&c.roost_density));
  w->push_back(choice(&c.lens_flare));
  w->push_back(choice(&c.reflections));
}

void build_multiplayer(MenuSystem *m, std::vector<Widget> *w) {
  w->push_back(button("Back to Main Menu", ButtonId::open_state, kMenuStateMain));
  // Widgets are rebuilt on every key, so this label follows the connection state.
  w->push_back(button(m->view.connected ? "Disconnect" : "Connect", ButtonId::connect));
  w->push_back(button("Request Restart", ButtonId::request_restart));
  w->push_back(text(&m->config->server_name));
}

// States with no case, such as kMenuStateNone and the exit confirmation, get no widgets, and
// menu_key then does nothing.
std::vector<Widget> build_widgets(MenuSystem *m, int state) {
  std::vector<Widget> w;
  switch (state) {
  case kMenuStateMain:
    build_main(&w);
    break;
  case kMenuStateNewRace:
    build_new_race(m, &w);
    break;
  case kMenuStateChooser:
    build_chooser(m, &w);
    break;
  case kMenuStatePlayback:
    build_playback(m, &w);
    break;
  case kMenuStateSeriesList:
    build_series_list(m, &w);
    break;
  case kMenuStateSeriesEvent:
    build_series_event(&w);
    break;
  case kMenuStateTimeTrial:
    build_time_trial(m, &w);
    break;
  case kMenuStateBikeSetup:
    build_bike_setup(m, &w);
    break;
  case kMenuStateSuspension:
    build_suspension(m, &w);
    break;
  case kMenuStateStability:
    build_stability(m, &w);
    break;
  case kMenuStateControls:
    build_controls(m, &w);
    break;
  case kMenuStateGraphics:
    build_graphics(m, &w);
    break;
  case kMenuStateAdvancedGraphics:
    build_advanced_graphics(m, &w);
    break;
  case kMenuStateMultiplayer:
    build_multiplayer(m, &w);
    break;
  default:
    break;
  }
  return w;
}

// ---------------------------------------------------------------------------
// [SECTION] layout and scrolling

// The grid: 32 rows over the window's height, the columns over a 4:3 area
// centred on a wider window.
struct Grid {
  int x0, width; // the 4:3 area, pixels
  double row;    // row height, pixels
};

// A window wider than 4:3 gets side margins: 1920x1080 gives width min(1920, 1440) = 1440, x0 =
// 240 and row = 1080 / kMenuGridRows. A window of 4:3 or narrower uses its full width, with x0 =
// 0.
Grid grid_for(int width, int height) {
  Grid g;
  g.width = std::min(width, height * 4 / 3);
  g.x0 = (width - g.width) / 2;
  g.row = double(height) / kMenuGridRows;
  return g;
}

constexpr int kFirstItemRow = 3;      // rows 0..2 hold the title
constexpr int kMainFirstItemRow = 15; // the main menu's title picture is taller

int first_item_row(int state) {
  return state == kMenuStateMain ? kMainFirstItemRow : kFirstItemRow;
}

// Rows the items may use: the footer lines and the build label keep the
// bottom of the screen, the rider table and standings a part of the middle.
int item_rows(const MenuSystem *m, int state) {
  // An empty footer still reserves one row, and one more row is kept below it. This leaves
  // kMenuGridRows - first row - 1 - max(footer, 1) rows, never fewer than 4.
  int footer = int(menu_footer(m, state).size());
  int rows = kMenuGridRows - first_item_row(state) - 1 - std::max(footer, 1);
  return std::max(rows, 4);
}

// Menus with a bike beside them keep their items to the left half.
bool has_side_preview(const MenuSystem *m, int state) {
  // Track choosers have no bike to show, so only the other choosers and Bike Setup get the
  // preview.
  if (state == kMenuStateBikeSetup) return true;
  return state == kMenuStateChooser && m->chooser != ChooserKind::track;
}

void lay_out(MenuSystem *m, int state) {
  Grid g = grid_for(m->width, m->height);
  int count = int(m->widgets.size());
  int rows = item_rows(m, state);
  // The selection is clamped first, then the visible window is scrolled just enough to include it,
  // then first_row is clamped so the window stays full where possible. Example: 30 widgets, 20
  // rows and selection 25 give first_row = 6, showing widgets 6..25.
  m->selection = std::clamp(m->selection, 0, std::max(count - 1, 0));
  if (m->selection < m->first_row) m->first_row = m->selection;
  if (m->selection >= m->first_row + rows) m->first_row = m->selection - rows + 1;
  m->first_row = std::clamp(m->first_row, 0, std::max(count - rows, 0));

  bool narrow = has_side_preview(m, state);
  bool centred = state == kMenuStateMain;
  double left = centred ? 0.25 : 0.04;
  double right = centred ? 0.75 : (narrow ? 0.56 : 0.96);
  double split = narrow ? 0.30 : 0.50; // label box | value box
  for (int i = 0; i < count; i++) {
    Widget &w = m->widgets[size_t(i)];
    // Off-screen widgets keep all-zero boxes, which inside() never matches, so clicks cannot reach
    // them.
    w.row_x0 = w.row_x1 = w.value_x0 = w.value_x1 = w.bar_x0 = w.bar_x1 = 0;
    w.row_y0 = w.row_y1 = 0;
    int row = i - m->first_row;
    if (row < 0 || row >= rows) continue;
    w.row_x0 = g.x0 + int(g.width * left);
    w.row_x1 = g.x0 + int(g.width * right);
    w.row_y0 = int((first_item_row(state) + row) * g.row);
    w.row_y1 = int((first_item_row(state) + row + 1) * g.row);
    // Buttons have no value box, so their value and bar edges stay 0.
    if (w.kind == WidgetKind::button) continue;
    w.value_x0 = g.x0 + int(g.width * (split + 0.01));
    w.value_x1 = w.row_x1;
    if (w.kind == WidgetKind::slider) {
      // The bar takes the right part of the value box; the number its left.
      // A suspension value shows its physical value too, so its bar is shorter.
      int box = w.value_x1 - w.value_x0;
      // The bar starts 65% into the value box for suspension rows and 45% for other sliders. Its
      // right end is inset by a quarter row.
      w.bar_x0 = w.value_x0 + (w.setup_value >= 0 ? box * 13 / 20 : box * 9 / 20);
      w.bar_x1 = w.value_x1 - int(g.row * 0.25);
    }
  }
}

// ---------------------------------------------------------------------------
// [SECTION] keys

bool is(uint32_t code, uint32_t key) {
  // A key code of 0 means unbound and never matches, even for a code of 0.
  return key != 0 && code == key;
}

bool activates(const MenuKeys &k, uint32_t code) {
  return is(code, k.enter) || is(code, k.keypad_enter) || is(code, k.space);
}

bool inside(const Widget &w, int x, int y) {
  // The width test rejects widgets lay_out left unplaced.
  return w.row_x1 > w.row_x0 && x >= w.row_x0 && x < w.row_x1 && y >= w.row_y0 && y < w.row_y1;
}

bool in_value_box(const Widget &w, int x, int y) {
  return inside(w, x, y) && x >= w.value_x0 && x < w.value_x1;
}

void open_state(MenuSystem *m, int *state, int next) {
  *state = next;
  menu_open(m, next);
}

void open_chooser(MenuSystem *m, int *state, ChooserKind kind) {
  m->chooser = kind;
  // The parent is remembered so that both Cancel and choosing an entry return to the state that
  // opened the chooser.
  m->chooser_parent = *state;
  m->chooser_page = 0;
  open_state(m, state, kMenuStateChooser);
}

MenuAction action_for_change(const MenuSystem *m, int state, const Widget &w) {
  const Config &c = *m->config;
  const Profile &p = c.profile;
  switch (state) {
  case kMenuStateBikeSetup:
    // Settings are told apart by comparing addresses with the config's fields. Bike Setup sliders
    // and the plain on/off choices fall through to bike_settings_changed.
    if (w.choice == &p.bike) return MenuAction::bike_changed;
    if (w.text || w.choice == &p.rider_texture || w.choice == &p.head_texture ||
        w.choice == &p.bike_texture || w.choice == &p.wheel_texture)
      return MenuAction::rider_changed;
    return MenuAction::bike_settings_changed;
  case kMenuStateSuspension:
  case kMenuStateStability:
    return MenuAction::bike_settings_changed;
  case kMenuStateGraphics:
    if (w.slider == &c.volume || w.slider == &c.comp_volume) return MenuAction::sound_changed;
    return w.choice == &c.video_mode ? MenuAction::none : MenuAction::graphics_changed;
  case kMenuStateAdvancedGraphics:
    return MenuAction::graphics_changed;
  default:
    return MenuAction::none;
  }
}

// A value that changed may ask for more: the stability preset rewrites its
// fifteen parameters.
MenuResult value_changed(MenuSystem *m, int state, const Widget &w) {
  // The preset rewrites the stability parameters before the action is worked out, so the caller
  // sees the new values. The result's argument is always 0.
  if (w.slider == &m->config->profile.stability)
    stability_preset(m->config, int(m->config->profile.stability.value));
  return MenuResult{action_for_change(m, state, w), 0};
}

void change_page(MenuSystem *m, int state, int direction) {
  int *page = nullptr;
  size_t entries = 0;
  if (state == kMenuStateChooser) {
    page = &m->chooser_page;
    entries = menu_chooser_entries(m).size();
  } else if (state == kMenuStatePlayback) {
    page = &m->demo_page;
    entries = m->view.demos.size();
  } else if (state == kMenuStateSeriesList) {
    page = &m->series_page;
    entries = m->view.series.size();
  }
  if (!page) return;
  // The page is clamped to 0..pages-1. States without a paged list ignore Prev and Next.
  int pages = page_count(entries);
  *page = std::clamp(*page + direction, 0, std::max(pages - 1, 0));
}

// The profile choice a chooser sets; nullptr for the track chooser.
ChoiceSetting *chooser_setting(Profile &p, ChooserKind kind) {
  switch (kind) {
  case ChooserKind::track:
    return nullptr;
  case ChooserKind::bike:
    return &p.bike;
  case ChooserKind::riding_gear:
    return &p.rider_texture;
  case ChooserKind::helmet:
    return &p.head_texture;
  case ChooserKind::bike_graphics:
    return &p.bike_texture;
  case ChooserKind::wheel_graphics:
    return &p.wheel_texture;
  }
  return nullptr;
}

MenuResult choose_entry(MenuSystem *m, int *state, int index) {
  MenuResult result{MenuAction::track_chosen, index};
  // A track choice changes nothing here: the index goes back in the result for the caller to
  // apply. An out-of-range index for another chooser returns an empty result and stays in the
  // chooser.
  if (ChoiceSetting *target = chooser_setting(m->config->profile, m->chooser)) {
    if (index < 0 || index >= target->count) return MenuResult{};
    target->selected = index;
    result =
        MenuResult{m->chooser == ChooserKind::bike ? MenuAction::bike_changed : MenuAction::rider_changed, 0};
  }
  open_state(m, state, m->chooser_parent);
  return result;
}

MenuResult press_button(MenuSystem *m, int *state, const Widget &w) {
  switch (w.button) {
  case ButtonId::none:
    break;
  case ButtonId::open_state:
    // The series event page opens only once a series has been picked.
    if (w.arg == kMenuStateSeriesEvent && m->series_index < 0) break;
    open_state(m, state, w.arg);
    break;
  case ButtonId::start_race:
    *state = kMenuStateNone;
    return MenuResult{MenuAction::start_race, 0};
  case ButtonId::start_time_trial:
    *state = kMenuStateNone;
    return MenuResult{MenuAction::start_time_trial, 0};
  case ButtonId::open_chooser:
    open_chooser(m, state, ChooserKind(w.arg));
    break;
  case ButtonId::chooser_entry:
    return choose_entry(m, state, w.arg);
  case ButtonId::cancel_chooser:
    open_state(m, state, m->chooser_parent);
    break;
  case ButtonId::prev_page:
    change_page(m, *state, -1);
    break;
  case ButtonId::next_page:
    change_page(m, *state, +1);
    break;
  case ButtonId::demo_entry:
    *state = kMenuStateNone;
    return MenuResult{MenuAction::play_demo, w.arg};
  case ButtonId::series_entry:
    // The index is stored before the event page opens, and later event buttons return it.
    m->series_index = w.arg;
    open_state(m, state, kMenuStateSeriesEvent);
    return MenuResult{MenuAction::open_series, w.arg};
  case ButtonId::series_enter:
    if (m->view.series_finished) break;
    *state = kMenuStateNone;
    return MenuResult{MenuAction::series_enter, m->series_index};
  case ButtonId::series_practice:
    if (m->view.series_finished) break;
    *state = kMenuStateNone;
    return MenuResult{MenuAction::series_practice, m->series_index};
  case ButtonId::series_reset:
    return MenuResult{MenuAction::series_reset, m->series_index};
  case ButtonId::connect:
    return MenuResult{m->view.connected ? MenuAction::disconnect : MenuAction::connect, 0};
  case ButtonId::request_restart:
    // A restart request is ignored unless a race is running.
    if (!m->view.racing) break;
    return MenuResult{MenuAction::request_restart, 0};
  case ButtonId::graphics_preset:
    graphics_preset_apply(m->config, w.arg);
    return MenuResult{MenuAction::graphics_changed, w.arg};
  case ButtonId::switch_video_mode:
    return MenuResult{MenuAction::switch_video_mode, 0};
  case ButtonId::quit:
    open_state(m, state, kMenuStateExitConfirm);
    break;
  }
  return MenuResult{};
}

// Up and Down in the server field step through the remembered servers:
// Up to older ones, Down back to newer and at last to what was typed.
bool server_history_key(MenuSystem *m, TextSetting *field, uint32_t code) {
  Config &c = *m->config;
  if (field != &c.server_name) return false;
  int step = is(code, m->keys.up) ? +1 : is(code, m->keys.down) ? -1 : 0;
  if (step == 0) return false;
  int next = m->history_index + step;
  if (next >= kServerHistory || (next >= 0 && !c.server_history[next].text[0])) return true; // no older one
  if (next < -1) return true;
  // The typed text is saved only when leaving it, so browsing does not overwrite it.
  if (m->history_index == -1) std::snprintf(m->typed, sizeof m->typed, "%s", field->text);
  m->history_index = next;
  text_set(field, next == -1 ? m->typed : c.server_history[next].text);
  m->text_cursor = int(std::strlen(field->text));
  return true;
}

MenuResult widget_key(MenuSystem *m, int *state, Widget &w, uint32_t code, int x, int y) {
  const MenuKeys &k = m->keys;
  bool click = is(code, k.mouse_left);
  bool drag = code == kMenuDragCode;
  switch (w.kind) {
  case WidgetKind::button:
    if (activates(k, code) || (click && inside(w, x, y))) return press_button(m, state, w);
    break;
  case WidgetKind::choice:
    // Only Enter opens the chooser; Space is left to step the value below.
    if (w.opens_chooser && (is(code, k.enter) || is(code, k.keypad_enter))) {
      open_chooser(m, state, w.opens);
      break;
    }
    if (activates(k, code) || is(code, k.right) || (click && in_value_box(w, x, y))) {
      choice_step(w.choice, +1);
      return value_changed(m, *state, w);
    }
    if (is(code, k.left)) {
      choice_step(w.choice, -1);
      return value_changed(m, *state, w);
    }
    break;
  case WidgetKind::slider: {
    // Comparing against the old value means a step held at a limit gives no action. A drag code
    // moves the bar wherever the pointer is.
    double before = w.slider->value;
    if (is(code, k.left))
      slider_step(w.slider, -1);
    else if (is(code, k.right))
      slider_step(w.slider, +1);
    else if ((click && inside(w, x, y)) || drag)
      slider_click(w.slider, x, w.bar_x0, w.bar_x1);
    if (w.slider->value != before) return value_changed(m, *state, w);
    break;
  }
  case WidgetKind::binding:
    if (is(code, k.enter) || is(code, k.keypad_enter) || (click && inside(w, x, y)))
      return MenuResult{MenuAction::capture_binding, w.binding};
    break;
  case WidgetKind::text: {
    // The cursor is placed at the end of the text the first time the field gets a key after
    // selection.
    if (m->text_cursor < 0) m->text_cursor = int(std::strlen(w.text->text));
    if (is(code, k.insert)) {
      m->text_insert = !m->text_insert;
      break;
    }
    if (text_field_key(w.text, &m->text_cursor, m->text_insert, code, k)) {
      // Any edit leaves history browsing, so the next Up starts from what is now typed.
      m->history_index = -1;
      return value_changed(m, *state, w);
    }
    break;
  }
  }
  return MenuResult{};
}

} // namespace

// ---------------------------------------------------------------------------
// The interface.

void menu_init(MenuSystem *menus, Config *config) {
  *menus = MenuSystem{};
  // The config is only pointed to, and must outlive the menus.
  menus->config = config;
}

void menu_open(MenuSystem *menus, int state) {
  menus->state = state;
  menus->selection = 0;
  menus->first_row = 0;
  menus->text_cursor = -1;
  menus->history_index = -1;
  // -2 differs from every state passed in, so menu_hover's built_state check sends it to rebuild
  // after any open.
  menus->built_state = -2;
}

void menu_reset_cursor(MenuSystem *menus) {
  menus->selection = 0;
  menus->first_row = 0;
  menus->text_cursor = -1;
}

void menu_build(MenuSystem *menus, int state, int width, int height) {
  // A state changed outside the menus still gets a fresh cursor and scroll before building.
  if (state != menus->state) menu_open(menus, state); // opened by the main loop (Escape, console)
  menus->width = std::max(width, 1);
  menus->height = std::max(height, 1);
  // Widgets hold pointers into the config and labels built from it, so they are rebuilt every time
  // rather than kept.
  menus->widgets = build_widgets(menus, state);
  menus->built_state = state;
  lay_out(menus, state);
}

MenuResult menu_key(MenuSystem *menus, int *state, uint32_t code, int cursor_x, int cursor_y) {
  // Rebuilt with the stored size, so the widgets match the current config and state. The selection
  // is clamped by lay_out, which makes the index below valid.
  menu_build(menus, *state, menus->width, menus->height);
  std::vector<Widget> &widgets = menus->widgets;
  if (widgets.empty()) return MenuResult{};
  const MenuKeys &k = menus->keys;
  Widget *current = &widgets[size_t(menus->selection)];
  // Up and Down in the server field go to the history first; otherwise they move the selection
  // below.
  bool history = current->kind == WidgetKind::text && server_history_key(menus, current->text, code);
  if (history) return MenuResult{};
  int count = int(widgets.size());
  int before = menus->selection;
  if (is(code, k.up)) menus->selection = std::max(menus->selection - 1, 0);
  if (is(code, k.down)) menus->selection = std::min(menus->selection + 1, count - 1);
  if (is(code, k.page_up)) menus->selection = std::max(menus->selection - kMenuPageEntries, 0);
  if (is(code, k.page_down)) menus->selection = std::min(menus->selection + kMenuPageEntries, count - 1);
  if (menus->selection != before) {
    menus->text_cursor = -1;
    // Scrolling follows the new selection before widget_key runs.
    lay_out(menus, *state);
  }
  // A click goes to the widget under the cursor.
  if (is(code, k.mouse_left)) {
    // A click selects the widget under the pointer before widget_key acts on it.
    for (int i = 0; i < count; i++)
      if (inside(widgets[size_t(i)], cursor_x, cursor_y)) menus->selection = i;
  }
  int opened = *state;
  MenuResult result = widget_key(menus, state, widgets[size_t(menus->selection)], code, cursor_x, cursor_y);
  // Covers direct state changes such as starting a race, which bypass open_state.
  if (*state != opened) menu_open(menus, *state);
  return result;
}

void menu_hover(MenuSystem *menus, int state, int x, int y) {
  // Hover only selects. The text cursor is reset only when the selection actually moves.
  if (menus->built_state != state) menu_build(menus, state, menus->width, menus->height);
  for (size_t i = 0; i < menus->widgets.size(); i++) {
    if (!inside(menus->widgets[i], x, y)) continue;
    if (int(i) != menus->selection) menus->text_cursor = -1;
    menus->selection = int(i);
    return;
  }
}

// ---------------------------------------------------------------------------
// [SECTION] titles, footers and previews

std::string menu_title(const MenuSystem *menus, int state) {
  switch (state) {
  case kMenuStateNewRace:
    return "New Race";
  case kMenuStateChooser:
    switch (menus->chooser) {
    case ChooserKind::track:
      return "Choose Track";
    case ChooserKind::bike:
      return "Choose Bike";
    case ChooserKind::riding_gear:
      return "Choose Riding Gear";
    case ChooserKind::helmet:
      return "Choose Helmet";
    case ChooserKind::bike_graphics:
      return "Choose Bike Graphics";
    case ChooserKind::wheel_graphics:
      return "Choose Wheel Graphics";
    }
    return "";
  case kMenuStatePlayback:
    return "Playback Race";
  case kMenuStateSeriesList:
    return "Points Series";
  case kMenuStateSeriesEvent:
    // The event page is titled with the first series line, falling back to a generic title.
    return menus->view.series_lines.empty() ? "Points Series" : menus->view.series_lines.front();
  case kMenuStateTimeTrial:
    return "Time Trial";
  case kMenuStateBikeSetup:
    return "Bike Setup";
  case kMenuStateSuspension:
    return "Suspension and Gearing";
  case kMenuStateStability:
    return "Advanced Stability Setup";
  case kMenuStateControls:
    return "Customize Controls";
  case kMenuStateGraphics:
    return "Graphics/Sound Setup";
  case kMenuStateAdvancedGraphics:
    return "Advanced Graphics Setup";
  case kMenuStateMultiplayer:
    return "Multiplayer";
  default:
    return "";
  }
}

std::string menu_track_name(const MenuSystem *menus) {
  const MenuView &v = menus->view;
  // An index outside the view's track list falls back to the track name saved in the config.
  if (v.track_index >= 0 && v.track_index < int(v.tracks.size())) return v.tracks[size_t(v.track_index)];
  return menus->config->track.text;
}

std::vector<std::string> menu_chooser_entries(const MenuSystem *menus) {
  if (menus->chooser == ChooserKind::track) return menus->view.tracks;
  const ChoiceSetting *list = chooser_setting(menus->config->profile, menus->chooser);
  std::vector<std::string> out;
  // Null labels become empty entries, so the entry count still matches the choice's count.
  for (int i = 0; list && i < list->count; i++)
    out.push_back(list->labels[i] ? list->labels[i] : "");
  return out;
}

namespace {

const char *gear_file(const GraphicsList &list, int index) {
  const char *file = graphics_file(&list, index);
  return file ? file : "";
}

} // namespace

bool menu_preview(const MenuSystem *menus, int state, BikePreview *out) {
  if (!has_side_preview(menus, state)) return false;
  const Profile &p = menus->config->profile;
  int bike = p.bike.selected, rider = p.rider_texture.selected, head = p.head_texture.selected;
  int skin = p.bike_texture.selected, wheels = p.wheel_texture.selected;
  // In a chooser the highlighted entry is tried on.
  if (state == kMenuStateChooser && menus->selection < int(menus->widgets.size())) {
    const Widget &w = menus->widgets[size_t(menus->selection)];
    if (w.button == ButtonId::chooser_entry) {
      switch (menus->chooser) {
      case ChooserKind::bike:
        bike = w.arg;
        break;
      case ChooserKind::riding_gear:
        rider = w.arg;
        break;
      case ChooserKind::helmet:
        head = w.arg;
        break;
      case ChooserKind::bike_graphics:
        skin = w.arg;
        break;
      case ChooserKind::wheel_graphics:
        wheels = w.arg;
        break;
      case ChooserKind::track:
        break;
      }
    }
  }
  // A bike index outside the list gives no preview at all.
  if (bike < 0 || bike >= p.bike.count) return false;
  out->bike = p.bike.labels[bike];
  out->rider_texture = gear_file(p.rider_list, rider);
  out->head_texture = gear_file(p.head_list, head);
  // Another bike's graphics list does not fit the one tried on.
  out->bike_texture = bike == p.bike.selected ? gear_file(p.bike_list, skin) : "";
  out->wheel_texture = gear_file(p.wheel_list, wheels);
  return true;
}

// item_rows counts these lines, so every footer line, including the notice, takes a row from the
// items.
std::vector<std::string> menu_footer(const MenuSystem *menus, int state) {
  std::vector<std::string> lines;
  const MenuView &v = menus->view;
  char text[160];
  switch (state) {
  case kMenuStateMain:
    lines.push_back("Although this software depicts real objects and places, it is not");
    lines.push_back("endorsed by or affiliated with any of the subjects depicted.");
    break;
  case kMenuStateChooser:
  case kMenuStatePlayback:
  case kMenuStateSeriesList: {
    size_t entries = state == kMenuStateChooser    ? menu_chooser_entries(menus).size()
                     : state == kMenuStatePlayback ? v.demos.size()
                                                   : v.series.size();
    int page = state == kMenuStateChooser    ? menus->chooser_page
               : state == kMenuStatePlayback ? menus->demo_page
                                             : menus->series_page;
    if (entries == 0) {
      lines.push_back(state == kMenuStatePlayback     ? "No demos found"
                      : state == kMenuStateSeriesList ? "No series found"
                                                      : "Nothing to choose");
    } else {
      // Pages print as 1-based, as "Page 2 of 3".
      std::snprintf(text, sizeof text, "Page %d of %d", page + 1, page_count(entries));
      lines.push_back(text);
    }
    break;
  }
  case kMenuStateControls:
    if (v.controllers.empty()) {
      lines.push_back("No game controllers connected");
    } else {
      std::string names = "Controllers:";
      for (const std::string &name : v.controllers)
        names += " " + name;
      lines.push_back(names);
    }
    break;
  case kMenuStateMultiplayer:
    if (!v.network_available) lines.push_back("This build has no multiplayer client: connecting is not possible");
    break;
  case kMenuStateGraphics:
    lines.push_back(graphics_preset_label(graphics_preset_match(menus->config)));
    lines.push_back("Some settings will not take effect until next restart");
    lines.push_back("Driver info: " + v.driver_info);
    break;
  default:
    break;
  }
  // Any notice in the view is added last, whatever the state.
  if (!v.notice.empty()) lines.push_back(v.notice);
  return lines;
}
