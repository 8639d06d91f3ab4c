// Placeholder so that a library folder without sources still makes a target.
