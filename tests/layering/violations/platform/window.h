#include <SDL.h>
#include <unistd.h>
