/*
 * Throws EDatabaseError, leaving the message bare for a null or unnamed component.
 */
#include "platform/data/DataError.h"

#include "platform/gui/Classes.h"

void DatabaseError(const std::string& message, const TComponent* component) {
  if (component && !component->Name().empty()) throw EDatabaseError(component->Name() + ": " + message);
  throw EDatabaseError(message);
}
