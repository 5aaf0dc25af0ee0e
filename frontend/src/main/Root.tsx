// The root screen lives with the start screens; the page start renders it from here.
export { RootScreen as Root } from '../screens/RootScreen';
