export { default } from '../../notes/Notes';
