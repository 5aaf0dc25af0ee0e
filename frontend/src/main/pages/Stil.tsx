export { default } from '../../style/Style';
