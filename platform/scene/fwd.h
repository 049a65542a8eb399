#pragma once

// Names of the scene's types, for headers that only point at them.

namespace eng {

class Component;
class Object;
class Random;
class Routine;
class RoutineRef;
class Scene;
class Service;
class Transform;
struct Handle;
struct Time;
template <class T>
class Ref;

}  // namespace eng
