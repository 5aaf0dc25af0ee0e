// A small observable state holder for the services, read by components through
// useSyncExternalStore.
import { useSyncExternalStore } from 'react';

export class Observable<S extends object> {
  private listeners = new Set<() => void>();
  constructor(protected state: S) {}

  get snapshot(): S {
    return this.state;
  }

  protected set(patch: Partial<S>): void {
    this.state = { ...this.state, ...patch };
    for (const l of [...this.listeners]) l();
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
}

export function useObservable<S extends object>(o: Observable<S>): S {
  return useSyncExternalStore(o.subscribe, () => o.snapshot, () => o.snapshot);
}
