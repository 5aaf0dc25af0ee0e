// The onboarding tools the root screen lends the advanced page's debug section; a module of its
// own so that the root screen does not pull in the page's chunk.
import { createContext } from 'react';

export interface DebugTools {
  previewScreen?: (screen: string) => void;
  runOnboardingAgain?: () => void;
  runModelMigration?: () => void;
}

export const DebugToolsContext = createContext<DebugTools>({});
