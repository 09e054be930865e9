// Robot riding on the small test field: personalities, the start at the
// gate, the route cursor, picking and joining lines, the coast-down, and
// finite controls for a bike standing upright.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "autopilot/autopilot.h"
#include "autopilot/lines_fixture.h"
#include "autopilot/robot_internal.h"
#include "race/race_fixture.h"

namespace {

// A bike at the origin facing -z, standing still.
RideFrame still_frame(double x = 0, double z = 0) {
  RideFrame f{};
  f.pos[0] = x;
  f.pos[2] = z;
  f.forward[2] = -1;
  f.back[2] = 1;
  f.side[0] = 1;
  return f;
}

// Points along -z from z0, every 8 ft.
std::vector<LinePoint> ahead(int n, float z0, float x = 0, float speed = 20) {
  std::vector<LinePoint> v;
  for (int i = 0; i < n; i++)
    v.push_back(LinePoint{x, 0, z0 - 8.0f * float(i), speed, 0});
  return v;
}

class Robots : public race_fixture::RaceTest {
protected:
  std::unique_ptr<AutoPilot> ap = std::make_unique<AutoPilot>();

  void SetUp() override {
    RaceTest::SetUp();
    autopilot_hooks_install(ap.get(), &s);
  }

  // One robot (slot 0) with a line for every row from the gate down the field.
  void robot_with_lines() {
    ASSERT_TRUE(reset({2}));
    for (int row = 0; row < int(ap->table.rows.size()); row++)
      lines_fixture::put(ap->table, row, 0, ahead(12, 40, 40), 100, 200, 5, 0, 1000, 500);
  }
};

} // namespace

TEST(Personalities, TableAndNames) {
  struct Case {
    int index;
    const char *name;
    int near, far;
    float lead, rmin, rmax;
  } cases[] = {
      {1, "zorp", 0, 0, 1.0f, 0.2f, 0.4f},
      {2, "flent", 2, 1, 10.0f, 0.2f, 0.4f},
      {3, "brax", 1, 0, 10.0f, 0.0f, 0.1f},
      {4, "tester", 3, 3, 1.0f, 0.2f, 0.4f},
  };
  for (const Case &c : cases) {
    const AutoPilotPersonality &p = autopilot_personality(c.index);
    EXPECT_STREQ(p.name, c.name);
    EXPECT_EQ(race_personality_index(c.name), c.index);
    EXPECT_EQ(p.mode_near, c.near) << c.name;
    EXPECT_EQ(p.mode_far, c.far) << c.name;
    EXPECT_FLOAT_EQ(p.lead_threshold, c.lead) << c.name;
    EXPECT_FLOAT_EQ(p.reaction_min, c.rmin) << c.name;
    EXPECT_FLOAT_EQ(p.reaction_max, c.rmax) << c.name;
  }
  EXPECT_STREQ(autopilot_personality(7).name, "zorp") << "outside the table: entry 1";
  EXPECT_STREQ(autopilot_personality(-1).name, "zorp");
}

TEST(RobotCursor, AdvancesNearPointsButNotBackwards) {
  struct Case {
    double bike_z;     // bike position along the route (points at z = 0, -8, -16, ...)
    double forward_z;  // -1: heading along the route, +1: away from it
    int stuck, cursor; // cursor before
    bool advances;
  } cases[] = {
      {70, -1, 0, 0, false},                        // the first point 70 ft away
      {50, -1, 0, 0, true},                         // within 60 ft
      {35, -1, 3, 0, false},                        // recovering: within 30 ft only
      {25, -1, 3, 0, true},  {-40, 1, 0, 2, false}, // heading away from the segment, 24 ft past the point
      {-18, 1, 0, 2, true},                         // within 4 ft it always moves on
  };
  for (const Case &c : cases) {
    RobotState r;
    r.route = ahead(6, 0);
    r.cursor = c.cursor;
    r.stuck = c.stuck;
    RideFrame f = still_frame(0, c.bike_z);
    f.forward[2] = c.forward_z;
    robot_advance_cursor(&r, f, 500);
    EXPECT_EQ(r.cursor, c.cursor + (c.advances ? 1 : 0)) << c.bike_z;
    EXPECT_EQ(r.last_advance, c.advances ? 500 : 0) << c.bike_z;
    if (c.advances) {
      EXPECT_EQ(r.stuck, std::max(0, c.stuck - 1));
    }
  }
  RobotState r;
  r.route = ahead(2, 0);
  r.cursor = 1;
  robot_advance_cursor(&r, still_frame(0, -6), 9);
  EXPECT_TRUE(r.route.empty()) << "passing the last point empties the route";
  EXPECT_EQ(r.cursor, 0);
}

TEST(RobotRoute, AppendingJoinsTheLineSmoothly) {
  RobotState r;
  const RideFrame f = still_frame(0, 20);
  // An empty route starts with five copies of the line's first point.
  robot_append(&r, ahead(4, 0), f);
  ASSERT_EQ(r.route.size(), 9u);
  EXPECT_FLOAT_EQ(r.route[0].z, 0.0f);
  EXPECT_FLOAT_EQ(r.route[5].z, 0.0f) << "the line itself follows";
  // Between them a curve from the bike (J = 0), heading forward, to the line.
  for (int i = 1; i < 5; i++) {
    EXPECT_GT(r.route[size_t(i)].z, 0.0f) << i;
    EXPECT_LT(r.route[size_t(i)].z, 20.0f) << i;
    if (i > 1) {
      EXPECT_LT(r.route[size_t(i)].z, r.route[size_t(i - 1)].z) << i;
    }
  }
  // Appending a line 3 ft to the side bends the last points of the route
  // across to it; the points keep the slower of their speed and the ramp.
  r.cursor = 6;
  std::vector<LinePoint> side = ahead(4, -32, 3, 10);
  robot_append(&r, side, f);
  ASSERT_EQ(r.route.size(), 13u);
  const int J = 6, K = 9; // max(len - 5, cursor) and the old length
  EXPECT_FLOAT_EQ(r.route[size_t(K)].x, 3.0f);
  for (int i = J + 1; i < K; i++) {
    EXPECT_GT(r.route[size_t(i)].x, 0.0f) << i;
    EXPECT_LT(r.route[size_t(i)].x, 3.0f) << i;
    EXPECT_LE(r.route[size_t(i)].speed, 20.0f);
    EXPECT_GE(r.route[size_t(i)].speed, 10.0f);
  }
  // A route far behind the cursor keeps 30 points behind it.
  r.cursor = 12;
  r.route.insert(r.route.begin(), 40, r.route[0]);
  r.cursor += 40;
  robot_append(&r, ahead(3, -64), f);
  EXPECT_EQ(r.cursor, 30);
}

TEST(RobotRoute, CoastDownSlowsToAQuarterAndSkipsAnEmptyStretch) {
  RobotState r;
  r.route = ahead(5, 0, 0, 40);
  robot_coast_down(&r, 4.0); // at the end: nothing to slow, no 0/0
  for (const LinePoint &p : r.route)
    EXPECT_FLOAT_EQ(p.speed, 40.0f);
  robot_coast_down(&r, 0.0);
  EXPECT_FLOAT_EQ(r.route[0].speed, 40.0f);
  EXPECT_FLOAT_EQ(r.route[2].speed, 40.0f * 0.625f);
  EXPECT_FLOAT_EQ(r.route[4].speed, 10.0f);
}

TEST_F(Robots, PickingTakesTheFreshestBestLineAndMarksItsNeighbours) {
  ASSERT_TRUE(reset({2}));
  // Row 0: two equal lines (slot 1 and 2), one ending 2 ft from them.
  LineTable &t = ap->table;
  lines_fixture::put(t, 0, 1, ahead(6, 40, 40), 100, 200);
  lines_fixture::put(t, 0, 2, ahead(6, 40, 40), 100, 200);
  lines_fixture::put(t, 0, 4, ahead(6, 40, 42), 100, 200);
  lines_fixture::put(t, 0, 6, ahead(6, 40, 60), 100, 200);
  s.race_frame = 640;
  const RideFrame f = still_frame(40, 44);
  ASSERT_EQ(robot_plan(ap.get(), &s, 0, f), RobotPlan::kPlanned);
  EXPECT_EQ(s.slots[0].bike->autopilot_picked_lines[0], t.rows[0].slot[1].id)
      << "equal totals: the lower slot";
  EXPECT_EQ(ap->robot[0].next_section, 1);
  EXPECT_EQ(t.rows[0].slot[1].last_picked, 640);
  EXPECT_EQ(t.rows[0].slot[2].last_picked, 640);
  EXPECT_EQ(t.rows[0].slot[4].last_picked, 640) << "ends within 3 ft";
  EXPECT_EQ(t.rows[0].slot[6].last_picked, 0);
  // The first section starts past 10 ft along the line, stuck detection off
  // until 30 s.
  const RobotState &r = ap->robot[0];
  EXPECT_EQ(r.cursor, 7) << "five copies of the start, then 8 ft, 16 ft";
  EXPECT_EQ(r.last_advance, 30 * 128);

  // Picked lines are stale for 3 s: seen from too far for any line to join
  // (no match), lines picked 1 s ago have a third of their worth and an
  // unpicked one wins.
  s.race_frame = 640 + 128;
  ap->robot[0] = RobotState{};
  ASSERT_EQ(robot_plan(ap.get(), &s, 0, still_frame(40, 200)), RobotPlan::kPlanned);
  EXPECT_EQ(s.slots[0].bike->autopilot_picked_lines[0], t.rows[0].slot[6].id);
}

TEST_F(Robots, StartHoldsBlipsReactsAndLaunches) {
  robot_with_lines();
  Bike *b = s.slots[0].bike;
  const int drop = s.start_frame;
  int open_run = 0, closed_run = 0;
  std::vector<int> opens, closes;
  bool was_open = false;
  for (s.race_frame = 0; s.race_frame < drop;) {
    race_step(&s);
    EXPECT_EQ(b->controls.front_brake, 1.0f);
    EXPECT_EQ(b->controls.clutch, 0.0f);
    EXPECT_EQ(bike_gear(b), 1) << "second gear on the gate";
    const bool open = b->controls.throttle > 0.5f;
    if (open != was_open) {
      (was_open ? opens : closes).push_back(was_open ? open_run : closed_run);
      open_run = closed_run = 0;
    }
    (open ? open_run : closed_run)++;
    was_open = open;
  }
  ASSERT_GE(opens.size(), 3u);
  for (int n : opens) {
    EXPECT_GE(n, 32) << "open at least 0.25 s";
    EXPECT_LE(n, 97) << "open at most 0.75 s";
  }
  for (size_t i = 1; i < closes.size(); i++) {
    EXPECT_GE(closes[i], 255) << "closed about 2 s";
    EXPECT_LE(closes[i], 322) << "closed at most 2.5 s";
  }
  // Reaction within the personality's window, then the clutch comes in over
  // a quarter second with the throttle open.
  const AutoPilotPersonality &who = autopilot_personality(s.slots[0].personality);
  int released = -1;
  while (s.race_frame < drop + 128) {
    race_step(&s);
    if (released < 0 && b->controls.front_brake == 0.0f) released = s.race_frame - 1;
  }
  ASSERT_GE(released, drop);
  EXPECT_GE(released - drop, int(who.reaction_min * 128) - 1);
  EXPECT_LE(released - drop, int(who.reaction_max * 128) + 1);
  EXPECT_EQ(b->controls.clutch, 1.0f);
  EXPECT_TRUE(b->riding.auto_shift);
  EXPECT_EQ(b->riding.stop_wheelies, 3);
  EXPECT_TRUE(b->riding.antilock_rear);
}

TEST_F(Robots, PracticeMakesEveryRobotATester) {
  s.practice = true;
  ASSERT_TRUE(reset({2, 3, 4}));
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(s.slots[i].personality, kPersonalityTester);
}

TEST_F(Robots, AnUprightStandingBikeGetsFiniteControls) {
  robot_with_lines();
  Bike *b = s.slots[0].bike;
  // Long after the start, the bike upright and still: lean 0 and speed 0
  // make no infinite turn radius or time to a jump.
  s.race_frame = s.start_frame + 20 * 128;
  RobotState &r = ap->robot[0];
  r.release = double(s.start_frame) / 128.0;
  r.route = ahead(12, -100, 40, -20); // every point airborne: a jump ahead
  r.cursor = 2;
  r.last_advance = s.race_frame;
  autopilot_ride(ap.get(), &s, 0);
  const BikeControls &c = b->controls;
  for (float v : {c.throttle, c.clutch, c.front_brake, c.rear_brake, c.steer, c.sit_dab})
    EXPECT_TRUE(std::isfinite(v));
  EXPECT_TRUE(std::isfinite(b->riding.restricted_lock));
  // Stuck for over 3 s: recovery from the next step, and a cursor point on
  // the bike itself asks for an upright bike.
  r.last_advance = s.race_frame - 4 * 128;
  autopilot_ride(ap.get(), &s, 0);
  EXPECT_EQ(r.stuck, 3);
  const dReal *p = dBodyGetPosition(b->body[kBikeFrame]);
  r.route[size_t(r.cursor)] = LinePoint{float(p[0]), float(p[1]), float(p[2]), 5, 0};
  autopilot_ride(ap.get(), &s, 0);
  EXPECT_TRUE(std::isfinite(c.steer));
}

// Two stuck robots locked against each other: after 6 s the one in the
// higher slot walks its bike back, and once it has stood for 3 s it is pushed
// away from the other bike, while the other is pushed towards its route; a
// robot stuck for a shorter time keeps riding for its point, and one stuck
// alone is pushed towards its route only once it has stood for 3 s.
TEST_F(Robots, StuckRobotsLockedTogetherPart) {
  ASSERT_TRUE(reset({2, 2}));
  for (int row = 0; row < int(ap->table.rows.size()); row++)
    lines_fixture::put(ap->table, row, 0, ahead(12, 40, 40), 100, 200, 5, 0, 1000, 500);
  const dReal *p0 = dBodyGetPosition(s.slots[0].bike->body[kBikeFrame]);
  const dReal *p1 = dBodyGetPosition(s.slots[1].bike->body[kBikeFrame]);
  const double apart = std::hypot(p0[0] - p1[0], p0[2] - p1[2]);
  ASSERT_LT(apart, 5.0) << "neighbours on the gate stand within reach of each other";
  struct Case {
    double stuck_for;    // seconds without a cursor advance
    double standing_for; // seconds since the bikes last moved
    bool alone;          // the other bike is taken out of the race
    bool backs;          // the robot in slot 1 walks back
    bool pushed_away;    // the robot in slot 1 is pushed away from slot 0's bike
    bool pushed;         // the robot in slot 0 gets a push on its front wheel
  } cases[] = {
      {10, 0, false, true, false, true},
      {10, 5, false, true, true, true},
      {4, 0, false, false, false, false},
      {4, 5, false, false, false, true}, // standing: pushed to its route, not apart
      {10, 0, true, false, false, false},
  };
  for (const Case &c : cases) {
    s.race_frame = s.start_frame + 30 * 128;
    s.slots[0].bike->presence = c.alone ? 0.0f : 1.0f;
    for (int i = 0; i < 2; i++) {
      RobotState &r = ap->robot[i];
      r = RobotState{};
      r.release = double(s.start_frame) / 128.0;
      r.route = ahead(12, -200, 40);
      r.cursor = 3;
      r.next_section = 1000; // no planning
      r.stuck = kStuckCountdown;
      r.last_advance = s.race_frame - int(c.stuck_for * 128);
      r.last_moving = s.race_frame - int(c.standing_for * 128);
      dBodySetForce(s.slots[i].bike->body[kBikeFrontWheel], 0, 0, 0);
    }
    const std::string what = std::to_string(c.stuck_for) + " s stuck, " + std::to_string(c.standing_for) +
                             " s standing" + (c.alone ? ", alone" : "");
    autopilot_ride(ap.get(), &s, 1);
    EXPECT_EQ(s.slots[1].bike->controls.back_up > 0, c.backs) << what;
    const dReal *away = dBodyGetForce(s.slots[1].bike->body[kBikeFrontWheel]);
    const double apart_x = p1[0] - p0[0], apart_z = p1[2] - p0[2];
    s.slots[0].bike->presence = 1.0f;
    if (c.alone) continue;
    EXPECT_EQ(away[0] * apart_x + away[2] * apart_z > 0, c.pushed_away) << what;
    autopilot_ride(ap.get(), &s, 0);
    const dReal *force = dBodyGetForce(s.slots[0].bike->body[kBikeFrontWheel]);
    EXPECT_EQ(std::hypot(force[0], force[2]) > 0, c.pushed) << what;
    EXPECT_EQ(s.slots[0].bike->controls.back_up, 0.0f);
  }
}

// A lone robot in recovery that stands is pushed towards its cursor point
// after 3 s, and keeps being pushed for 2 s even once it moves.
TEST_F(Robots, AStandingRecoveryIsPushedToItsRoute) {
  robot_with_lines();
  Bike *b = s.slots[0].bike;
  RobotState &r = ap->robot[0];
  s.race_frame = s.start_frame + 30 * 128;
  r.release = double(s.start_frame) / 128.0;
  r.route = ahead(12, -200, 40);
  r.cursor = 3;
  r.next_section = 1000;
  r.stuck = kStuckCountdown;
  r.last_advance = s.race_frame - 5 * 128;
  struct Case {
    double standing_for; // seconds
    int push_left;       // steps of an earlier push still to run
    bool pushed;
  } cases[] = {{1, 0, false}, {4, 0, true}, {1, 100, true}};
  for (const Case &c : cases) {
    r.last_moving = s.race_frame - int(c.standing_for * 128);
    r.push_until = s.race_frame + c.push_left;
    dBodySetForce(b->body[kBikeFrontWheel], 0, 0, 0);
    autopilot_ride(ap.get(), &s, 0);
    const dReal *force = dBodyGetForce(b->body[kBikeFrontWheel]);
    // The cursor point lies ahead (-z) of the bike.
    EXPECT_EQ(force[2] < 0, c.pushed) << c.standing_for << " s standing, " << c.push_left;
  }
}
