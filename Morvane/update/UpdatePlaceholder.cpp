// Replaced by the update sources.
