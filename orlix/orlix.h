#pragma once

// The XML tree, its serialisation, the stream parser and the path queries.
#include <orlix/CDATA.h>
#include <orlix/Element.h>
#include <orlix/ElementStream.h>
#include <orlix/ElementStreamEventListener.h>
#include <orlix/Node.h>
#include <orlix/XMLAccumulator.h>
#include <orlix/xpath/AllOp.h>
#include <orlix/xpath/AndOp.h>
#include <orlix/xpath/AttributeOp.h>
#include <orlix/xpath/BinaryOp.h>
#include <orlix/xpath/ContextOp.h>
#include <orlix/xpath/EqualOp.h>
#include <orlix/xpath/FunctionOp.h>
#include <orlix/xpath/NodeOp.h>
#include <orlix/xpath/NotEqualOp.h>
#include <orlix/xpath/Op.h>
#include <orlix/xpath/OrOp.h>
#include <orlix/xpath/PositionOp.h>
#include <orlix/xpath/Query.h>
#include <orlix/xpath/Value.h>
