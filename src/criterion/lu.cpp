// Placeholder: filled in by the subsystem's owner.
