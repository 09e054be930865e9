/*
 * Creates and tears down the ODE world. Create starts the library, then builds the world and its
 * contact group. Destroy undoes these steps in reverse and clears each handle, so a second destroy
 * does nothing.
 */
#include "bike/physics_world.h"

#include "core/log.h"

bool physics_world_create(PhysicsWorld *physics) {
  // A non-null world means an earlier create succeeded, so a second create is refused.
  if (!physics || physics->world) return false;
  if (!dInitODE2(0)) {
    log_print("Can't initialise the physics library\n");
    return false;
  }
  physics->ode_open = true;
  physics->world = dWorldCreate();
  dWorldSetGravity(physics->world, 0, -kGravity, 0);
  dWorldSetERP(physics->world, kWorldErp);
  dWorldSetCFM(physics->world, kWorldCfm);
  dWorldSetAutoDisableFlag(physics->world, 0);
  physics->contact_group = dJointGroupCreate(0);
  return true;
}

void physics_world_destroy_contacts(PhysicsWorld *physics) {
  if (!physics || !physics->contact_group) return;
  dJointGroupDestroy(physics->contact_group);
  physics->contact_group = nullptr;
}

void physics_world_destroy(PhysicsWorld *physics) {
  if (!physics) return;
  physics_world_destroy_contacts(physics);
  if (physics->world) dWorldDestroy(physics->world);
  physics->world = nullptr;
  if (physics->ode_open) dCloseODE();
  physics->ode_open = false;
}
