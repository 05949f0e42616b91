#include "bugfilter/scanjava.h"
