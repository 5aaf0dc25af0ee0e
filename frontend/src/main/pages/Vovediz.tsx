export { default } from '../../insight/Insight';
