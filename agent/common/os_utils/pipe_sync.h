// A counting semaphore and a broadcast condition made of pipes: every operation is one read or
// write of one byte, so the SIGCHLD work can use them on any thread.
#pragma once

typedef struct PipeSemaphore {
  int fds[2];  // read end, write end; -1 when absent
} PipeSemaphore;

typedef struct PipeCondition {
  int waiters;             // announced and not yet released
  int toWake;              // released by a broadcast and not yet gone
  PipeSemaphore wakeLock;  // count 1: guards toWake (and waiters while a broadcast runs)
  PipeSemaphore gate;      // count 1: closed while a broadcast's threads leave
  PipeSemaphore queue;     // count 0: where waiting threads block
} PipeCondition;

// A semaphore with the given count; 0, or 1 (logged).
int createSem(PipeSemaphore *sem, int count);
void destroySem(PipeSemaphore *sem);
// One byte in, one byte out; interrupted calls are retried. 0, or 1.
int postSem(PipeSemaphore *sem);
int waitSem(PipeSemaphore *sem);

int createCond(PipeCondition *cond);
void destroyCond(PipeCondition *cond);
// Called holding outer: releases it while waiting for a broadcast, then takes it again.
int waitCond(PipeCondition *cond, PipeSemaphore *outer);
int broadcastCond(PipeCondition *cond);
