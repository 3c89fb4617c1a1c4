#pragma once

// Returns the lowercase digit for a value from 0 to 15; for any other value writes an
// error line to standard output and returns 'f'.
char hex(int value);

// Returns the colour digit that the generator value r stands for.
char colour_digit(int r);

// Draws one colour digit, consuming exactly one value of rand().
char randhex();
