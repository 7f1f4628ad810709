// The state of the keyboard's Caps Lock, Num Lock and Scroll Lock as the
// window system has it (the X keyboard extension on X11).
#ifndef FERRULE_APP_UI_KEYBOARDLOCKS_H
#define FERRULE_APP_UI_KEYBOARDLOCKS_H

// Fills on[0..2] (Caps, Num, Scroll).  False when the window system tells
// no such state (offscreen, Wayland): the status panes are then hidden
// rather than guessed.
bool ReadKeyboardLocks(bool on[3]);

#endif
