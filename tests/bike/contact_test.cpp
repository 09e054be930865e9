// Contacts: the tyre against the ground (depth, spring, rolling resistance,
// arcade grip), the rider's crashes against the ground and a statue, sphere
// pairs and part masks, bike against bike with the knock-down guard rules,
// and roost particles.
#include <cmath>
#include <vector>

#include "bike_sim_fixture.h"
#include "core/rng.h"

namespace {

using bike_fixture::BikeSim;
using bike_fixture::OneStatue;

void clear_forces(Bike *b) {
  for (dBodyID body : b->body) {
    dBodySetForce(body, 0, 0, 0);
    dBodySetTorque(body, 0, 0, 0);
  }
}

void set_all_velocities(Bike *b, double vx, double vy, double vz) {
  for (dBodyID body : b->body) {
    dBodySetLinearVel(body, vx, vy, vz);
    dBodySetAngularVel(body, 0, 0, 0);
  }
}

TEST(TyreSpring, StiffensWithTheCubeOfItsSquash) {
  const double r = 1.0 / 3.0;
  struct Case {
    double depth, k, c;
  } cases[] = {{0.1, 1648, 262}, {r, 25000, 2500}, {0.5, 25000, 2500}, {0, 1000, 200}};
  for (const Case &c : cases) {
    const TyreSpring s = bike_tyre_spring(c.depth, r);
    EXPECT_NEAR(s.stiffness, c.k, 1) << c.depth;
    EXPECT_NEAR(s.damping, c.c, 1) << c.depth;
  }
}

TEST_F(BikeSim, TyreContactDepthNormalAndPointOnFlatAndSlopedGround) {
  Bike *b = add_bike();
  // At rest the front tyre bottom is 0.0767 ft below the ground; lift the
  // bike so that it is 0.1 ft deep.
  const double tyre = b->info.front_wheel_mass.ring_radius + b->info.front_wheel_mass.ring_ball_radius;
  bike_translate(b, 0, tyre - b->info.front_axle.y - 0.1, 0);
  EXPECT_TRUE(bike_ground_contacts(b));
  const WheelContact &w = b->wheel[0];
  EXPECT_NEAR(w.depth, 0.1, 1e-6); // rest positions are floats
  EXPECT_NEAR(w.normal[1], 1, 1e-12);
  EXPECT_NEAR(w.point[1], 0, 1e-9);
  EXPECT_NEAR(w.point[2], dBodyGetPosition(b->body[kBikeFrontWheel])[2], 1e-9) << "under the axle";
  dJointGroupEmpty(world.contact_group);

  // Lifted clear: no contact.
  bike_translate(b, 0, 0.2, 0);
  bike_ground_contacts(b);
  EXPECT_EQ(b->wheel[0].depth, 0);
  dJointGroupEmpty(world.contact_group);

  // Ground rising ahead (along -z) with slope 0.5: the normal leans forward
  // and the tyre touches the plane where its ring points at it.
  auto slope = [&](double gx, double gz) {
    for (int j = 0; j < terrain->S; j++)
      for (int i = 0; i < terrain->S; i++)
        terrain->heights[j * terrain->S + i] = float((gx * i + gz * j) * terrain->spacing);
    terrain->max_height = 200;
    terrain->min_height = -200;
  };
  const double n_len = std::sqrt(1.25), R = b->info.front_wheel_mass.ring_radius;
  slope(0, -0.5);
  {
    const dReal *O = dBodyGetPosition(b->body[kBikeFrontWheel]);
    const double ground = -0.5 * O[2];
    bike_translate(b, 0, ground + 1.0 * n_len - O[1], 0); // centre 1 ft from the plane
    bike_ground_contacts(b);
    dJointGroupEmpty(world.contact_group);
    EXPECT_NEAR(b->wheel[0].normal[0], 0, 1e-9);
    EXPECT_NEAR(b->wheel[0].normal[1], 1 / n_len, 1e-6);
    EXPECT_NEAR(b->wheel[0].normal[2], 0.5 / n_len, 1e-6);
    EXPECT_NEAR(b->wheel[0].depth, tyre - 1.0, 1e-6);
  }
  // Ground falling away to the side: only the ring's lowest point can reach
  // the plane, so the tyre sinks less.
  slope(0.5, 0);
  {
    const dReal *O = dBodyGetPosition(b->body[kBikeFrontWheel]);
    const double ground = 0.5 * O[0];
    bike_translate(b, 0, ground + 1.0 * n_len - O[1], 0);
    bike_ground_contacts(b);
    dJointGroupEmpty(world.contact_group);
    EXPECT_NEAR(b->wheel[0].normal[0], -0.5 / n_len, 1e-6);
    EXPECT_NEAR(b->wheel[0].depth, b->info.front_wheel_mass.ring_ball_radius - (1.0 - R / n_len), 1e-6);
  }
}

TEST_F(BikeSim, RollingResistanceFadesBelowOneFootPerSecond) {
  Bike *b = add_bike();
  dBodyID wheel = b->body[kBikeRearWheel];
  double force[4];
  const double speeds[4] = {0, 0.5, 1, 2};
  for (int k = 0; k < 4; k++) {
    clear_forces(b);
    // The wheel slides along -z without turning.
    dBodySetLinearVel(wheel, 0, 0, -speeds[k]);
    dBodySetAngularVel(wheel, 0, 0, 0);
    bike_ground_contacts(b);
    dJointGroupEmpty(world.contact_group);
    const dReal *f = dBodyGetForce(wheel);
    EXPECT_NEAR(f[0], 0, 1e-9);
    force[k] = f[2];
  }
  EXPECT_EQ(force[0], 0) << "a still wheel has no resistance";
  EXPECT_GT(force[2], 5) << "pushes back against the motion";
  EXPECT_NEAR(force[1], 0.5 * force[2], 1e-6);
  EXPECT_NEAR(force[3], force[2], 1e-6);
}

TEST_F(BikeSim, ArcadeGripFallsWithLean) {
  Bike *b = add_bike();
  struct Case {
    bool arcade;
    double lean_deg, grip;
  } cases[] = {{false, 30, 1}, {true, 0, 1}, {true, 30, 0.75}, {true, -30, 0.75}, {true, 60, 0.625}};
  for (const Case &c : cases) {
    b->riding.arcade = c.arcade;
    dMatrix3 R;
    dRFromAxisAndAngle(R, 0, 0, 1, c.lean_deg * M_PI / 180);
    dBodySetRotation(b->body[kBikeFrame], R);
    EXPECT_NEAR(bike_tyre_grip(b), c.grip, 1e-9) << c.arcade << " " << c.lean_deg;
  }
}

TEST_F(BikeSim, RiderLandingOnHisHeadCrashesAboveFiveFeetPerSecond) {
  struct Case {
    bool upside_down;
    double speed;
    bool crash;
  } cases[] = {{true, 6, true}, {true, 4, false}, {false, 6, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.upside_down << " " << c.speed);
    Bike *b = add_bike();
    b->mishap = 0;
    dBodyID rider = b->body[kBikeRider];
    dMatrix3 R;
    dRFromAxisAndAngle(R, 0, 0, 1, c.upside_down ? M_PI : 0);
    dBodySetRotation(rider, R);
    const dReal *p = dBodyGetPosition(rider);
    dBodySetPosition(rider, p[0], 0.6, p[2]); // the torso ball touches the ground
    dBodySetLinearVel(rider, c.speed, 0, 0);
    EXPECT_TRUE(bike_ground_contacts(b));
    dJointGroupEmpty(world.contact_group);
    EXPECT_EQ(b->crash_timer > 0, c.crash);
    EXPECT_EQ(b->mishap, 1) << "a part other than a wheel touched";
  }
}

TEST_F(BikeSim, RiderHittingAStatueCrashesAboveTwentyFeetPerSecond) {
  OneStatue statue;
  for (double speed : {21.0, 19.0}) {
    Bike *b = add_bike();
    const dReal *p = dBodyGetPosition(b->body[kBikeRider]);
    statue.attach(&world, p[0], p[1], p[2] - 1.0);
    dBodySetLinearVel(b->body[kBikeRider], 0, 0, -speed);
    bike_scenery_contacts(b);
    dJointGroupEmpty(world.contact_group);
    EXPECT_EQ(b->crash_timer > 0, speed > 20) << speed;
  }
  // Far from the statue nothing is touched.
  Bike *far = add_bike(20, 20);
  dBodySetLinearVel(far->body[kBikeRider], 0, 0, -30);
  bike_scenery_contacts(far);
  EXPECT_EQ(far->crash_timer, 0);
}

TEST_F(BikeSim, PartMasksNameWhatAForeignBallTouched) {
  Bike *b = add_bike();
  auto at = [&](int body, double dx, double dy, double dz) {
    const dReal *p = dBodyGetPosition(b->body[body]);
    ContactShape s;
    static Shape ball;
    ShapeSphere sphere;
    sphere.radius = 0.1f;
    sphere.friction = 1;
    sphere.extra[0] = 1000;
    sphere.extra[1] = 100;
    ball.spheres = {sphere};
    ball.bound_radius = 0.1f;
    s.shape = &ball;
    s.position[0] = p[0] + dx;
    s.position[1] = p[1] + dy;
    s.position[2] = p[2] + dz;
    const unsigned mask = bike_parts_vs_shape(b, s, kContactNone);
    return mask;
  };
  const double ring = b->info.front_wheel_mass.ring_radius;
  EXPECT_EQ(at(kBikeFrontWheel, 0, -ring, 0), kPartFrontWheel);
  EXPECT_EQ(at(kBikeFrontWheel, 0, 0, 0), 0u) << "the hub of a ring is empty";
  EXPECT_EQ(at(kBikeRearWheel, 0, 0, b->info.rear_wheel_mass.ring_radius), kPartRearWheel);
  EXPECT_EQ(at(kBikeRider, 0, 0.5, 0), kPartRider);
  EXPECT_EQ(at(kBikeSwingarm, 0, 0, 0) & kPartSwingarm, kPartSwingarm);
  EXPECT_EQ(at(kBikeFrame, 3, 0, 0), 0u);
}

TEST_F(BikeSim, SpherePairsPushApartEvenFromTheSameCentre) {
  Bike *b = add_bike();
  run(64);
  Shape ball;
  ShapeSphere sphere;
  sphere.radius = 0.5f;
  sphere.friction = 0;
  sphere.extra[0] = 25000;
  sphere.extra[1] = 2500;
  ball.spheres = {sphere};
  ball.bound_radius = 0.5f;
  // A free ball overlapping the rider from the side moves away from him.
  dBodyID loose = dBodyCreate(world.world);
  dMass m;
  dMassSetSphereTotal(&m, 0.2, 0.5);
  dBodySetMass(loose, &m);
  const dReal *r = dBodyGetPosition(b->body[kBikeRider]);
  dBodySetPosition(loose, r[0] + 1.0, r[1], r[2]);
  dWorldSetGravity(world.world, 0, 0, 0);
  for (int t = 0; t < 8; t++) {
    ContactShape s;
    s.shape = &ball;
    s.body = loose;
    const dReal *lp = dBodyGetPosition(loose);
    for (int k = 0; k < 3; k++)
      s.position[k] = lp[k];
    bike_parts_vs_shape(b, s);
    bike_world_step(&world);
  }
  EXPECT_GT(dBodyGetPosition(loose)[0], r[0] + 1.0 + 0.05);
  EXPECT_GT(dBodyGetLinearVel(loose)[0], 0);
  dBodyDestroy(loose);
  dWorldSetGravity(world.world, 0, -32, 0);

  // Same centre as the frame's first ball: a finite push along y only.
  clear_forces(b);
  ball.spheres[0].radius = 0.1f;
  ball.bound_radius = 0.1f;
  ContactShape s;
  s.shape = &ball;
  const dReal *f = dBodyGetPosition(b->body[kBikeFrame]);
  for (int k = 0; k < 3; k++)
    s.position[k] = f[k];
  const unsigned mask = bike_parts_vs_shape(b, s, kContactForce);
  EXPECT_TRUE(mask & kPartFrame);
  const dReal *F = dBodyGetForce(b->body[kBikeFrame]);
  EXPECT_TRUE(std::isfinite(F[0]) && std::isfinite(F[1]) && std::isfinite(F[2]));
  EXPECT_NEAR(F[0], 0, 1e-9);
  EXPECT_NEAR(F[2], 0, 1e-9);
  EXPECT_NE(F[1], 0);
}

// Bike a faces -z at (64, 64); bike b is placed so that the wheel named
// touches a's front wheel.
struct Pair {
  Bike *a, *b;
};

TEST_F(BikeSim, KnockDownGuardFromBikeContact) {
  struct Case {
    const char *what;
    bool b_faces_a; // b turned round: front wheels meet
    double va, vb;  // speeds along the bikes' line
    float guard_a, guard_b;
  } cases[] = {
      {"slow bike's front wheel hit by a faster one", false, 0, 8, 256, 0},
      {"the hitter slower than 5 ft/s", false, 0, 4, 0, 0},
      {"front bike slow, rear bike fast", false, 12, 0, 0, 0},
      {"front wheels meet, both slow", true, 2, 3, 192, 192},
      {"front wheels meet, one fast", true, 2, 12, 192, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (Bike *x : bikes)
      bike_destroy(x);
    bikes.clear();
    Bike *a = add_bike(64, 64);
    const double front = 64 + a->info.front_axle.z;
    const double gap =
        2 * (a->info.front_wheel_mass.ring_radius + a->info.front_wheel_mass.ring_ball_radius) - 0.1;
    Bike *b;
    if (c.b_faces_a) {
      b = add_bike(64, 0, "crf450(2013)", M_PI); // front axle at -1.11 after turning
      bike_translate(b, 0, 0, front - gap + a->info.front_axle.z);
    } else {
      b = add_bike(64, 0);
      bike_translate(b, 0, 0, front - gap - a->info.rear_axle.z);
    }
    set_all_velocities(a, 0, 0, -c.va);
    set_all_velocities(b, 0, 0, c.b_faces_a ? c.vb : -c.vb);
    bike_bike_contacts(a, b, false);
    dJointGroupEmpty(world.contact_group);
    EXPECT_EQ(a->crash_guard, c.guard_a);
    EXPECT_EQ(b->crash_guard, c.guard_b);
    EXPECT_EQ(a->last_bike_contact_frame, world.race_frame);
    EXPECT_EQ(b->first_bike_contact_frame, world.race_frame);
  }
}

TEST_F(BikeSim, SecondBikeContactInATickUsesDirectForcesAndOnlineBackEndsAreSilent) {
  Bike *a = add_bike(64, 64);
  Bike *b = add_bike(64, 0);
  // b's rear wheel against a's front wheel.
  const double gap =
      2 * (a->info.front_wheel_mass.ring_radius + a->info.front_wheel_mass.ring_ball_radius) - 0.1;
  bike_translate(b, 0, 0, 64 + a->info.front_axle.z - gap - a->info.rear_axle.z);
  clear_forces(a);
  clear_forces(b);
  bike_bike_contacts(a, b, false); // first contact: joints, no forces
  EXPECT_EQ(dBodyGetForce(a->body[kBikeFrontWheel])[2], 0);
  bike_bike_contacts(a, b, false); // again in the same tick: direct forces
  const double push_a = dBodyGetForce(a->body[kBikeFrontWheel])[2];
  const double push_b = dBodyGetForce(b->body[kBikeRearWheel])[2];
  EXPECT_GT(push_a, 0) << "a's front wheel pushed back (+z)";
  EXPECT_LT(push_b, 0) << "b's rear wheel pushed ahead (-z)";
  EXPECT_NEAR(push_a, -push_b, 1e-9);
  dJointGroupEmpty(world.contact_group);

  // Online, with b as the local bike: b's rear wheel against a's front
  // wheel is noticed but makes no force.
  clear_forces(a);
  clear_forces(b);
  bike_bike_contacts(b, a, true);
  EXPECT_EQ(dBodyGetForce(a->body[kBikeFrontWheel])[2], 0);
  EXPECT_EQ(dBodyGetForce(b->body[kBikeRearWheel])[2], 0);
  EXPECT_EQ(a->last_bike_contact_frame, world.race_frame);
  dJointGroupEmpty(world.contact_group);

  // An absent bike takes no part.
  world.race_frame++;
  bike_set_presence(a, 0);
  bike_bike_contacts(a, b, false);
  EXPECT_EQ(a->last_bike_contact_frame, world.race_frame - 1);
}

struct Particles {
  std::vector<RoostParticle> list;
  static void spawn(void *context, const RoostParticle &p) {
    static_cast<Particles *>(context)->list.push_back(p);
  }
};

TEST_F(BikeSim, SpinningRearWheelThrowsRoostBehindAndAbove) {
  Rng rng;
  rng_seed(&rng, 1);
  Particles particles;
  world.rng = &rng;
  world.particle_spawn = Particles::spawn;
  world.particle_context = &particles;
  RoostType &dirt = terrain->tiles[0].roost[0];
  dirt = RoostType{};
  dirt.kind = kRoostDirt;
  dirt.count = 6;
  dirt.slip_threshold = 4;
  dirt.slow_angle = float(M_PI / 2);
  dirt.fast_angle = float(M_PI / 16);
  dirt.slow_speed = dirt.fast_speed = 10; // equal: a step instead of a division by zero
  dirt.vscale = 1;
  dirt.randomize = 0;
  Bike *b = add_bike();
  run(64);
  // Standing still: nothing is thrown.
  particles.list.clear();
  bike_roost(b, true);
  EXPECT_TRUE(particles.list.empty());
  // Rear wheel spinning forward on the spot.
  dBodySetAngularVel(b->body[kBikeRearWheel], -30, 0, 0);
  world.roost_frequency = 400; // n = 4
  bike_roost(b, true);
  ASSERT_EQ(particles.list.size(), 4u) << "at most n per roost type";
  const double axle_z = dBodyGetPosition(b->body[kBikeRearWheel])[2];
  for (const RoostParticle &p : particles.list) {
    for (int k = 0; k < 3; k++) {
      EXPECT_TRUE(std::isfinite(p.position[k]));
      EXPECT_TRUE(std::isfinite(p.velocity[k]));
    }
    EXPECT_GE(p.position[2], axle_z - 1e-9) << "behind the contact";
    EXPECT_GT(p.velocity[2], 0) << "thrown backwards";
    EXPECT_EQ(p.type, &dirt);
  }
  // No roost without a frequency.
  particles.list.clear();
  world.roost_frequency = 0;
  bike_roost(b, true);
  EXPECT_TRUE(particles.list.empty());
}

} // namespace
