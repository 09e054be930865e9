// The one rigid-body world of the process and its contact joint group. Start-up
// creates it, the race session's bikes live in it, shutdown destroys the
// contact group first and the world last.
#pragma once

#include <ode/ode.h>

constexpr double kGravity = 32.0; // ft/s^2, downwards
// Joint error corrected per step: ODE's usual fifth, stated so that the
// game, the tests and the benchmarks cannot drift apart.
constexpr double kWorldErp = 0.2;
// Constraint mixing: joints as stiff as double precision allows; the bike's
// springs set their own softness per joint.
constexpr double kWorldCfm = 1e-10;

struct PhysicsWorld {
  dWorldID world = nullptr;
  dJointGroupID contact_group = nullptr; // contact joints made for one step
  bool ode_open = false;                 // dInitODE2 succeeded and dCloseODE is owed
};

// Initialises ODE and creates the world with gravity (0, -32, 0), ERP
// kWorldErp, CFM kWorldCfm, no automatic disabling, and the contact group.
// The one world constructor of the game, the tests and the benchmarks.
// False (and nothing left open) when ODE cannot start.
bool physics_world_create(PhysicsWorld *physics);
// Destroys the contact group (the first shutdown step of the world).
void physics_world_destroy_contacts(PhysicsWorld *physics);
// Destroys the world (and the contact group if still there) and closes ODE.
void physics_world_destroy(PhysicsWorld *physics);
