export { default } from '../../moter/Moter';
