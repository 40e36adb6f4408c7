# The Sign menu and the digital-signing dialogs.
