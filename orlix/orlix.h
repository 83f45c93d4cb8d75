#pragma once

// The XML tree, its serialisation, the stream parser and the path queries.
#include <orlix/CDATA.h>
#include <orlix/Element.h>
#include <orlix/ElementStream.h>
#include <orlix/ElementStreamEventListener.h>
#include <orlix/Node.h>
#include <orlix/XMLAccumulator.h>
